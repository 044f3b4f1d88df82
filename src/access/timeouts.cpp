#include "access/timeouts.h"

#include <mutex>
#include <set>

namespace hitname {
namespace {

// The shutdown sweep starts on another thread while a request may run.
std::mutex frozenLock;
std::set<Pid> frozen;  // in the current request

}  // namespace

void setProcessMessagingTimeout() {
  const Element systemWide = platform::createSystemWide();
  platform::setMessagingTimeout(systemWide, kMessagingTimeout);
}

void beginRequest() {
  std::lock_guard guard(frozenLock);
  frozen.clear();
}

bool isFrozen(Pid pid) {
  std::lock_guard guard(frozenLock);
  return frozen.count(pid) != 0;
}

void markFrozen(Pid pid) {
  std::lock_guard guard(frozenLock);
  frozen.insert(pid);
}

bool ranIntoTimeout(Code code, std::int64_t waitedMicroseconds, float timeoutSeconds) {
  if (code != kErrorCannotComplete || !(timeoutSeconds > 0)) return false;
  return static_cast<double>(waitedMicroseconds) >= 0.8 * 1e6 * static_cast<double>(timeoutSeconds);
}

}  // namespace hitname
