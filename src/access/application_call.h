// One call into an application, charged to the request's budgets
// (access/unanswering.h) when it ends, on every path out of it. Every
// backend wraps each of its calls into an application in one, so that
// none can forget the charge:
//
//   ApplicationCall call(pid);
//   if (!call.allowed()) return kErrorCannotComplete;
//   const Code code = platformCall();
//   if (timedOut) call.timedOut();
//
// The wait is measured from construction to destruction, on the
// backend's clock (a steady clock unless it has a virtual one for its
// tests), so the guard lives only as long as the call itself. A backend
// whose calls into several applications wait at once (Linux's batch) asks
// the same mayCall before each call and charges the whole wait in one
// chargeWait, the guard's form for several applications.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "access/platform.h"

namespace hitname {

// Microseconds on a monotonic clock.
using MicrosecondClock = std::int64_t (*)();
std::int64_t steadyMicroseconds();

// Whether a call may go to the application (`pid`, or nothing when the
// backend cannot tell): not when it is unanswering in this request, nor,
// for an unknown one, when the request is out of time.
bool mayCall(std::optional<Pid> pid);

// One application's part in a wait: the longest any of its calls waited,
// and whether one ran into its timeout.
struct ApplicationWaited {
  std::optional<Pid> pid;
  std::int64_t microseconds = 0;
  bool timedOut = false;
};
// Charges a wait on calls into several applications at once: first every
// one that timed out is unanswering for the rest of the request, in order;
// then each is charged its own wait, in order; then the request is charged
// the wait's length once (`waitedMicroseconds`), not the sum. An unknown
// application is only charged to the request. ApplicationCall charges
// through it, as a wait on one application.
void chargeWait(std::span<const ApplicationWaited> applications, std::int64_t waitedMicroseconds);

class ApplicationCall {
 public:
  // `pid`: the application the call goes to, or nothing when the backend
  // cannot tell; then only the request's budget holds the call back and
  // only the request is charged.
  explicit ApplicationCall(std::optional<Pid> pid, MicrosecondClock clock = steadyMicroseconds);
  ~ApplicationCall();
  ApplicationCall(const ApplicationCall&) = delete;
  ApplicationCall& operator=(const ApplicationCall&) = delete;

  // False when the application (or, for an unknown one, the request) is
  // out of time in this request: the call must not be made. Nothing is
  // charged for a call not made.
  bool allowed() const { return allowed_; }
  // The platform said the call ran into its timeout: the application is
  // unanswering for the rest of the request.
  void timedOut();
  // The call failed with `code`: a timeout when it waited at least most of
  // kMessagingTimeout (ranIntoTimeout).
  void failedWith(Code code);
  std::int64_t waitedMicroseconds() const;

 private:
  std::optional<Pid> pid_;
  MicrosecondClock clock_;
  bool allowed_;
  std::int64_t started_;
};

}  // namespace hitname
