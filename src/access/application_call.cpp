#include "access/application_call.h"

#include <chrono>

#include "access/unanswering.h"

namespace hitname {

std::int64_t steadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The clock is read last: the record's lookups do not count as waiting.
ApplicationCall::ApplicationCall(std::optional<Pid> pid, MicrosecondClock clock)
    : pid_(pid), clock_(clock), allowed_(pid ? !isUnanswering(*pid) : !isRequestOutOfTime()), started_(clock()) {}

ApplicationCall::~ApplicationCall() {
  if (!allowed_) return;
  const std::int64_t waited = waitedMicroseconds();
  if (pid_) spend(*pid_, waited);
  else spendByRequest(waited);
}

void ApplicationCall::timedOut() {
  if (allowed_ && pid_) noteUnanswering(*pid_);
}

void ApplicationCall::failedWith(Code code) {
  if (ranIntoTimeout(code, waitedMicroseconds(), kMessagingTimeout)) timedOut();
}

std::int64_t ApplicationCall::waitedMicroseconds() const {
  return clock_() - started_;
}

}  // namespace hitname
