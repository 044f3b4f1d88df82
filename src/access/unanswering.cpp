#include "access/unanswering.h"

#include <map>
#include <set>

#include "access/per_thread.h"
#include "trace/trace.h"

namespace hitname {
namespace {

// Per thread: the SIGTERM sweep runs on a thread of its own while a request
// may be in progress on the main thread, and what that request learnt must
// not hold the sweep back (nor the sweep's start clear it).
struct Record {
  std::set<Pid> unanswering;  // in the current request of this thread
  // Microseconds the current request of this thread has waited for answers.
  std::map<Pid, std::int64_t> spentBy;
  std::int64_t spentInAll = 0;
};

Record& record() {
  static PerThread<Record> perThread;
  return perThread.get();
}

}  // namespace

void setProcessMessagingTimeout() {
  const Element systemWide = platform::createSystemWide();
  platform::setMessagingTimeout(systemWide, kMessagingTimeout);
}

void clearUnanswering() { record() = Record{}; }

bool isRequestOutOfTime() { return record().spentInAll >= kRequestBudgetMicroseconds; }

bool isUnanswering(Pid pid) {
  const Record& current = record();
  if (isRequestOutOfTime() || current.unanswering.count(pid) != 0) return true;
  const auto spent = current.spentBy.find(pid);
  return spent != current.spentBy.end() && spent->second >= kApplicationBudgetMicroseconds;
}

void noteUnanswering(Pid pid) {
  const bool added = record().unanswering.insert(pid).second;
  if (added && trace::on()) trace::emit({.kind = trace::Kind::unanswering, .verdict = trace::Verdict::timedOut, .pid = pid});
}

void spendByApplication(Pid pid, std::int64_t microseconds) {
  if (microseconds <= 0) return;
  std::int64_t& spent = record().spentBy[pid];
  const bool within = spent < kApplicationBudgetMicroseconds;
  spent += microseconds;
  if (within && spent >= kApplicationBudgetMicroseconds && trace::on())
    trace::emit({.kind = trace::Kind::unanswering, .verdict = trace::Verdict::applicationBudget, .pid = pid,
                 .microseconds = spent});
}

void spendByRequest(std::int64_t microseconds) {
  if (microseconds <= 0) return;
  std::int64_t& spent = record().spentInAll;
  const bool within = spent < kRequestBudgetMicroseconds;
  spent += microseconds;
  if (within && spent >= kRequestBudgetMicroseconds && trace::on())
    trace::emit({.kind = trace::Kind::unanswering, .verdict = trace::Verdict::requestBudget, .microseconds = spent});
}

void spend(Pid pid, std::int64_t microseconds) {
  spendByApplication(pid, microseconds);
  spendByRequest(microseconds);
}

bool ranIntoTimeout(Code code, std::int64_t waitedMicroseconds, float timeoutSeconds) {
  if (code != kErrorCannotComplete || !(timeoutSeconds > 0)) return false;
  return static_cast<double>(waitedMicroseconds) >= 0.8 * 1e6 * static_cast<double>(timeoutSeconds);
}

}  // namespace hitname
