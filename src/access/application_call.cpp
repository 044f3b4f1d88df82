/*
 * Times one call into an application and charges the wait when the guard goes out of scope. The
 * constructor asks mayCall once and keeps the answer, so a refused call neither charges nor marks
 * anything. A timeout is noted at once, while the time is charged at destruction through
 * chargeWait.
 */
#include "access/application_call.h"

#include <chrono>

#include "access/unanswering.h"

namespace hitname {

std::int64_t steadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool mayCall(std::optional<Pid> pid) { return pid ? !isUnanswering(*pid) : !isRequestOutOfTime(); }

void chargeWait(std::span<const ApplicationWaited> applications, std::int64_t waitedMicroseconds) {
  for (const ApplicationWaited& application : applications)
    if (application.timedOut && application.pid) noteUnanswering(*application.pid);
  for (const ApplicationWaited& application : applications)
    if (application.pid) spendByApplication(*application.pid, application.microseconds);
  spendByRequest(waitedMicroseconds);
}

// The clock is read last: the record's lookups do not count as waiting.
ApplicationCall::ApplicationCall(std::optional<Pid> pid, MicrosecondClock clock)
    : pid_(pid), clock_(clock), allowed_(mayCall(pid)), started_(clock()) {}

ApplicationCall::~ApplicationCall() {
  if (!allowed_) return;
  const std::int64_t waited = waitedMicroseconds();
  // The flag stays false because timedOut() has already noted any timeout; this only charges time.
  const ApplicationWaited call{pid_, waited, false};
  chargeWait({&call, 1}, waited);
}

void ApplicationCall::timedOut() {
  if (allowed_ && pid_) noteUnanswering(*pid_);
}

void ApplicationCall::failedWith(Code code) {
  // The wait is read now, so call this right after the failure, or later work counts towards the
  // timeout.
  if (ranIntoTimeout(code, waitedMicroseconds(), kMessagingTimeout)) timedOut();
}

std::int64_t ApplicationCall::waitedMicroseconds() const {
  return clock_() - started_;
}

}  // namespace hitname
