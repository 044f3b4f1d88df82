#include "access/timeouts.h"

#include <set>

namespace hitname {
namespace {

// Per thread: the SIGTERM sweep runs on a thread of its own while a request
// may be in progress on the main thread, and what that request learnt must
// not hold the sweep back (nor the sweep's start clear it).
thread_local std::set<Pid> frozen;  // in the current request of this thread

}  // namespace

void setProcessMessagingTimeout() {
  const Element systemWide = platform::createSystemWide();
  platform::setMessagingTimeout(systemWide, kMessagingTimeout);
}

void beginRequest() { frozen.clear(); }

bool isFrozen(Pid pid) { return frozen.count(pid) != 0; }

void markFrozen(Pid pid) { frozen.insert(pid); }

bool ranIntoTimeout(Code code, std::int64_t waitedMicroseconds, float timeoutSeconds) {
  if (code != kErrorCannotComplete || !(timeoutSeconds > 0)) return false;
  return static_cast<double>(waitedMicroseconds) >= 0.8 * 1e6 * static_cast<double>(timeoutSeconds);
}

}  // namespace hitname
