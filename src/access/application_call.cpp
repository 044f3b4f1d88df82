#include "access/application_call.h"

#include "access/unanswering.h"

namespace hitname {

ApplicationCall::ApplicationCall(std::optional<Pid> pid)
    : pid_(pid), allowed_(pid ? !isUnanswering(*pid) : !isRequestOutOfTime()) {
  started_ = std::chrono::steady_clock::now();
}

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
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_).count();
}

}  // namespace hitname
