// The Linux helper with its bus accounting shown: serves requests exactly
// as hitname does, and when its input ends writes one line to stderr,
// "MESSAGES WAITS MICROSECONDS": the messages it sent on the accessibility
// bus, the waits for their answers (the round trips it made in sequence)
// and the time spent in those waits. Used by bench/linux_bench.py.
#include <cstdio>

#include "linux.h"
#include "service/service.h"

int main() {
  const int status = hitname::serve();
  std::fprintf(stderr, "%llu %llu %llu\n",
               static_cast<unsigned long long>(hitname::linux_backend::accessibilityMessages()),
               static_cast<unsigned long long>(hitname::linux_backend::accessibilityWaits()),
               static_cast<unsigned long long>(hitname::linux_backend::accessibilityWaitMicroseconds()));
  return status;
}
