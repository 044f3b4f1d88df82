// Applications that do not answer: the one record of them, kept by the
// core, which every backend asks before a call into an application and
// tells when a call ran into its timeout or waited for its answer.
//
// The platform's rule: a timeout set on the system-wide element is the
// process's default; one set on any other element holds for that element
// handle alone; every element a call hands back carries the process's
// default. So the helper sets kMessagingTimeout on the system-wide element
// once at start-up, and every element it ever meets is bounded by it.
//
// An unanswering application still costs that wait on every call, and a
// description makes a dozen calls or more. So once a call into an
// application has run into its timeout, the application is unanswering:
// the backend answers further calls into it at once with
// kErrorCannotComplete, until the next request (or the shutdown sweep)
// starts.
//
// An application that answers every call, each a little before its
// timeout, would still hold a request for as long as its tree is deep. So
// a request (and the shutdown sweep) also has budgets for the time its
// calls wait for answers: once the calls into one application have waited
// 2 s in all, that application is unanswering for the rest of the request
// exactly like one that ran into its timeout; once the calls of the request
// together have waited 4 s, every application is. The call that crosses a
// budget still ends as it would, so a request waits for answers at most
// 4 s plus one timeout. A healthy application answers a whole request in a
// few milliseconds, and one call may wait up to kMessagingTimeout (0.5 s):
// four whole timeouts per application, eight in all, are far beyond what a
// working desktop needs. What a request learnt belongs to the
// thread that runs it: the SIGTERM sweep, on a thread of its own, asks every
// application afresh even while the main thread is inside a request.
#pragma once

#include <cstdint>

#include "access/platform.h"

namespace hitname {

inline constexpr std::int64_t kApplicationBudgetMicroseconds = 2'000'000;
inline constexpr std::int64_t kRequestBudgetMicroseconds = 4'000'000;

// Start-up: the process-wide messaging timeout, on the system-wide element.
void setProcessMessagingTimeout();

// A request (or the shutdown sweep) starts on this thread: no application
// is unanswering, nothing has been waited for. The request's start
// (RequestReads, access/request_reads.h) calls it.
void clearUnanswering();

// For backends, before a call into the application with this pid: did it
// run into its timeout in the current request, or use up its budget or the
// request's?
bool isUnanswering(Pid pid);
// Before a call into an application whose pid the backend cannot tell: has
// the request used up its budget?
bool isRequestOutOfTime();
// After a call into the application with this pid ran into its timeout.
void noteUnanswering(Pid pid);
// A call into the application with this pid waited this long for its
// answer (or its timeout): charged to the application's budget and the
// request's.
void spend(Pid pid, std::int64_t microseconds);
// The two halves of spend, for a backend whose calls into several
// applications wait at once: each application is charged its longest call,
// the request the wait.
void spendByApplication(Pid pid, std::int64_t microseconds);
void spendByRequest(std::int64_t microseconds);
// A failed call that waited at least most of its timeout ran into it; a
// quick failure (the application refused, or is gone) says nothing about
// whether it answers.
bool ranIntoTimeout(Code code, std::int64_t waitedMicroseconds, float timeoutSeconds);

}  // namespace hitname
