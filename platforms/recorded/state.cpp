// The recorded-desktop backend's state (see state.h).
#include "state.h"

namespace hitname::recorded {

std::mutex mutex;
Desktop desktop;
std::vector<Call> recordedCalls;
std::map<std::string, std::size_t, std::less<>> callCounts;
bool keeping = true;
bool refusingAll = false;
std::atomic<bool> realTime = false;
std::atomic<std::int64_t> virtualClock = 0;
std::FILE* traceFile = nullptr;
std::int64_t liveCount = 0;
// Set on the system-wide element: the timeout of every element that has
// none of its own. 0: the platform default.
float processTimeoutSeconds = 0;

// Caller holds the mutex.
ElementHandle newHandle(std::string id) {
  ++liveCount;
  return new OpaqueElement{std::move(id), 1, 0};
}

}  // namespace hitname::recorded
