// The recorded-desktop backend's virtual clock and the messaging-timeout
// rule: what a call on an element meets, and what a hang costs. A call's
// wait is charged to the request's budgets by the guard every backend
// uses (access/application_call.h), timed on this backend's clock.
#include <chrono>
#include <thread>

#include "access/application_call.h"
#include "access/unanswering.h"
#include "state.h"

namespace hitname::recorded {

float timeoutSeconds(const OpaqueElement& handle) {
  return messagingTimeoutSeconds(handle.timeoutSeconds, processTimeoutSeconds);
}

std::int64_t timeoutMicroseconds(const OpaqueElement& handle) {
  return messagingTimeoutMicroseconds(handle.timeoutSeconds, processTimeoutSeconds);
}

// Spends `microseconds` on the clock; the mutex must not be held in
// real-time mode.
void wait(std::unique_lock<std::mutex>& lock, std::int64_t microseconds) {
  if (microseconds <= 0) return;
  if (realTime) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  } else {
    virtualClock += microseconds;
  }
}

std::int64_t clockMicroseconds() { return realTime ? steadyMicroseconds() : virtualClock.load(); }

// What a call that messages the element's application meets. An
// application that ran into its timeout earlier in this request is not
// asked again: the call fails at once, as the macOS backend's does.
Target resolve(const Element& element) {
  if (!element) return {nullptr, kErrorIllegalArgument, 0, std::nullopt, 0};
  const std::string& id = element.get()->id;
  auto found = desktop.elements.find(id);
  const ElementRecord* record = found == desktop.elements.end() ? nullptr : &found->second;
  const std::optional<Pid> pid = applicationOf(id, record);
  if (pid && isUnanswering(*pid)) return {nullptr, kErrorCannotComplete, 0, std::nullopt, 0};
  if (!record) return {nullptr, unlistedElementCode(id), 0, std::nullopt, 0};
  if (record->hang || record->delay >= timeoutMicroseconds(*element.get()))
    return {nullptr, kErrorCannotComplete, timeoutMicroseconds(*element.get()), pid, timeoutSeconds(*element.get())};
  return {&found->second, kSuccess, 0, std::nullopt, 0};
}

// Records a call that failed on its target, waiting out a hang.
Code failCall(std::unique_lock<std::mutex>& lock, Call call, const Target& target) {
  call.code = target.failure;
  if (target.hangMicroseconds > 0) call.microseconds = target.hangMicroseconds;
  record(std::move(call));
  if (!target.hangPid) {
    wait(lock, target.hangMicroseconds);
    return target.failure;
  }
  ApplicationCall charged(*target.hangPid, clockMicroseconds);
  wait(lock, target.hangMicroseconds);
  // Against the element's own timeout, which may be another than the
  // helper's.
  if (ranIntoTimeout(target.failure, target.hangMicroseconds, target.timeoutSeconds)) charged.timedOut();
  return target.failure;
}

// resolve, then the element's delay spent before it answers, counted
// against the request's budgets. The lock is held again on return.
Target reach(std::unique_lock<std::mutex>& lock, const Element& element) {
  const Target target = resolve(element);
  if (!target.record || target.record->delay <= 0) return target;
  const std::int64_t delay = target.record->delay;
  const std::optional<Pid> pid = applicationOf(element.get()->id, target.record);
  if (!pid) {
    wait(lock, delay);
  } else {
    ApplicationCall charged(*pid, clockMicroseconds);
    wait(lock, delay);
  }
  if (!lock.owns_lock()) lock.lock();
  return target;
}

void setRealTime(bool value) {
  std::lock_guard guard(mutex);
  realTime = value;
}

std::int64_t virtualMicroseconds() {
  std::lock_guard guard(mutex);
  return virtualClock;
}

}  // namespace hitname::recorded
