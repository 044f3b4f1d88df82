// The state of the recorded-desktop backend, shared by its files. One
// mutex guards the desktop, the call record and the reference counts,
// because the SIGTERM road reaches the backend from a second thread.
// Nothing sleeps while holding it, and no Element is destroyed while
// holding it (a destructor calls release(), which takes the mutex again).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop.h"
#include "recorded.h"

namespace hitname {

struct OpaqueElement {
  std::string id;
  std::int64_t references = 1;
  float timeoutSeconds = 0;  // 0: the process's timeout
};

namespace recorded {

extern std::mutex mutex;
extern Desktop desktop;
extern std::vector<Call> recordedCalls;
extern std::map<std::string, std::size_t, std::less<>> callCounts;
extern bool keeping;
extern bool refusingAll;
// Atomic: the clock of the guard that charges a call's wait
// (access/application_call.h) is read after the mutex was let go.
extern std::atomic<bool> realTime;
extern std::atomic<std::int64_t> virtualClock;
extern std::FILE* traceFile;
extern std::int64_t liveCount;
// Set on the system-wide element: the timeout of every element that has
// none of its own. 0: the platform default.
extern float processTimeoutSeconds;

// ---- the call record (calls.cpp) ----

// Caller holds the mutex.
void record(Call call);
Call named(const char* op);
Call callOn(const char* op, const Element& element, std::string_view attribute = {});

// Caller holds the mutex.
ElementHandle newHandle(std::string id);

// ---- the clock and the timeout rule (clock.cpp) ----

// The handle's messaging timeout (desktop.h has the rule).
float timeoutSeconds(const OpaqueElement& handle);
std::int64_t timeoutMicroseconds(const OpaqueElement& handle);
// Spends `microseconds` on the clock; the mutex must not be held in
// real-time mode.
void wait(std::unique_lock<std::mutex>& lock, std::int64_t microseconds);

// What a call on `element` meets: a record to answer from, or a failure
// (and, for a hung element, the time it takes to fail).
struct Target {
  ElementRecord* record = nullptr;
  Code failure = kSuccess;
  std::int64_t hangMicroseconds = 0;
  std::optional<Pid> hangPid;  // whose hang it is: unanswering for the rest of the request
  float timeoutSeconds = 0;
};

// What a call that messages the element's application meets.
Target resolve(const Element& element);
// The backend's clock: virtual, unless in real-time mode.
std::int64_t clockMicroseconds();
// Records a call that failed on its target, waiting out a hang.
Code failCall(std::unique_lock<std::mutex>& lock, Call call, const Target& target);
// resolve, then the element's delay waited out (in real time without the
// mutex) and charged to its application; the mutex is held again on return.
Target reach(std::unique_lock<std::mutex>& lock, const Element& element);

}  // namespace recorded
}  // namespace hitname
