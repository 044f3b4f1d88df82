#include "service/termination.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "pages/pages.h"

namespace hitname {
namespace {

// Outlives static destruction on purpose: the SIGTERM thread may still be
// waiting on it while the main thread runs exit().
std::mutex& roadLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// What the SIGTERM road needs to know about standard output. The main
// thread is its only writer; the lock guards the two flags, never a write,
// so that a writer stuck in the kernel keeps nobody waiting on it.
struct Output {
  std::mutex lock;
  std::condition_variable lineDone;
  bool lineInFlight = false;  // a reply line is being written
  bool closed = false;        // the SIGTERM road has swept; no new line starts
};

Output& output() {
  static auto* state = new Output;  // never freed, like roadLock
  return *state;
}

// False once the output is closed: the line is then left out whole.
bool beginLine() {
  Output& out = output();
  const std::lock_guard<std::mutex> hold(out.lock);
  if (out.closed) return false;
  out.lineInFlight = true;
  return true;
}

void endLine() {
  Output& out = output();
  {
    const std::lock_guard<std::mutex> hold(out.lock);
    out.lineInFlight = false;
  }
  out.lineDone.notify_all();
}

// Closes the output to new lines, then gives a line already under way up
// to kLastLineGrace to go out. A parent that reads gets it whole; a parent
// that has stopped reading cannot keep the helper alive, since the wait
// never depends on the writer coming back from write(2) or poll(2).
void closeOutput() {
  Output& out = output();
  std::unique_lock<std::mutex> hold(out.lock);
  out.closed = true;
  out.lineDone.wait_for(hold, kLastLineGrace, [&] { return !out.lineInFlight; });
}

sigset_t terminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void sweep() {
  try {
    turnOffPages();
  } catch (...) {
    // A sweep that cannot finish still ends the process with status 0.
  }
}

void* terminationRoad(void*) {
  const sigset_t signals = terminationSignals();
  int signal = 0;
  while (sigwait(&signals, &signal) != 0 || signal != SIGTERM) {
  }
  // Whichever road takes this lock first is the only one that sweeps; it
  // is never given back.
  roadLock().lock();
  sweep();
  // A reply being written is finished first if the parent reads; no later
  // one starts.
  closeOutput();
  _exit(0);
}

}  // namespace

void blockTermination() {
  sigset_t signals = terminationSignals();
  // With SIGPIPE blocked, a parent that closed our standard output makes
  // writes fail with EPIPE instead of killing the process before a sweep;
  // the disposition stays as inherited.
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // An ignored SIGTERM would be discarded rather than left pending for
  // sigwait; blocked, the default action never runs.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

void watchTermination() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int failed = pthread_create(&thread, &attributes, terminationRoad, nullptr);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    // Without the thread nobody would ever take SIGTERM: let its default
    // action end the process as it did before arming.
    const sigset_t signals = terminationSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

void armTermination() {
  blockTermination();
  watchTermination();
}

namespace {
// A line that a write error cut short: it has no LF, so the next line
// starts with one, and the parent reads the cut line as a line of its own
// instead of the next reply glued to it. Main thread only.
bool lastLineCut = false;

// Writes all of `bytes`; false on a write error, with `written` telling
// how many went out.
bool writeAll(std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return false;
  }
  return true;
}
}  // namespace

void writeLine(std::string_view line) {
  if (!beginLine()) return;
  struct LineDone {
    ~LineDone() { endLine(); }
  } done;
  std::size_t written = 0;
  if (!lastLineCut) {
    lastLineCut = !writeAll(line, written) && written > 0;
    return;
  }
  // One write for the LF and the line, as for any other line.
  std::string joined;
  joined.reserve(line.size() + 1);
  joined.push_back('\n');
  joined.append(line);
  const bool whole = writeAll(joined, written);
  // The LF went out: the cut line is ended, whatever became of this one.
  if (written > 0) lastLineCut = !whole && written > 1;
}

void endOfInput() {
  roadLock().lock();
  sweep();
}

}  // namespace hitname
