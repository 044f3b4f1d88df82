#include "service/termination.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "pages/pages.h"

namespace hitname {
namespace {

// Both locks outlive static destruction on purpose: the SIGTERM thread may
// still be waiting on one of them while the main thread runs exit().
std::mutex& roadLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::timed_mutex& outputLock() {
  static auto* lock = new std::timed_mutex;
  return *lock;
}

// True while part, but not all, of a reply line has gone out.
std::atomic<bool> lineBegun{false};

// Waits until no reply line is half written. Normally that is as soon as
// the writer lets go of the output lock. A writer that stays blocked
// means the parent has stopped reading; as long as none of its line has
// gone out (a pipe takes a short line whole or not at all), ending now
// leaves that line absent, not cut, and a parent that stopped reading
// cannot keep the helper from ending.
void waitForWholeLines() {
  while (!outputLock().try_lock_for(std::chrono::milliseconds(100))) {
    if (!lineBegun.load()) return;
  }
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
  // A reply being written is finished first; no later one starts.
  waitForWholeLines();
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

void writeLine(std::string_view line) {
  const std::lock_guard<std::timed_mutex> hold(outputLock());
  struct LineDone {
    ~LineDone() { lineBegun.store(false); }
  } done;
  while (!line.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    if (n > 0) {
      line.remove_prefix(static_cast<std::size_t>(n));
      if (!line.empty()) lineBegun.store(true);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;
  }
}

void endOfInput() {
  roadLock().lock();
  sweep();
}

}  // namespace hitname
