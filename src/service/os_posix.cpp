#include "service/os.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include "service/termination.h"

namespace hitname {
namespace {

sigset_t terminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void* waitForTermination(void*) {
  const sigset_t signals = terminationSignals();
  int signal = 0;
  while (sigwait(&signals, &signal) != 0 || signal != SIGTERM) {
  }
  takeTerminationRoad();
}

// True when the call should be made again: interrupted, or a non-blocking
// descriptor that is now ready.
bool retry(int fd, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready{fd, events, 0};
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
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
  const int failed = pthread_create(&thread, &attributes, waitForTermination, nullptr);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    // Without the thread nobody would ever take SIGTERM: let its default
    // action end the process as it did before arming.
    const sigset_t signals = terminationSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

namespace os {

void useBinaryStandardStreams() {}

bool unbufferStandardOutput() { return std::setvbuf(stdout, nullptr, _IOLBF, 0) == 0; }

std::ptrdiff_t readSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (!retry(fd, POLLIN)) return -1;
  }
}

std::ptrdiff_t writeSome(std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) return n;
    if (n == 0 || !retry(STDOUT_FILENO, POLLOUT)) return -1;
  }
}

// The process never calls setlocale, so plain strtod would read in the C
// locale too; an explicit C locale keeps that true should anything linked
// in change the global locale. Made once, never freed.
double strtodInCLocale(const char* text, char** end) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c != static_cast<locale_t>(0) ? strtod_l(text, end, c) : std::strtod(text, end);
}

}  // namespace os
}  // namespace hitname
