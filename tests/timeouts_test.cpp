// Applications that stop answering, under the platform's messaging-timeout
// rule as the recorded backend models it (a timeout on the system-wide
// element is the process's; elements handed back carry it): whole
// requests through the core, on the virtual clock. An unanswering application
// costs at most one timeout per request, whatever the helper hit before,
// and the shutdown sweep still asks it. Every case runs with batched reads
// (as the loop reads: one batched call per element) and with every batched
// read refused (one read per attribute).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access/platform.h"
#include "access/readers.h"
#include "access/request_reads.h"
#include "access/unicode.h"
#include "access/unanswering.h"
#include "describe/describe.h"
#include "pages/pages.h"
#include "recorded.h"
#include "service/service.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::Scene;

constexpr Pid kParent = 999;
constexpr Pid kScribe = 100;
constexpr Pid kBrowsy = 300;
constexpr std::int64_t kAppTimeout = 500'000;       // microseconds
constexpr std::int64_t kDefaultTimeout = 6'000'000;  // the platform's, when nobody set one
constexpr std::int64_t kWaitSleep = 200'000;          // between the hit test's looks for a page
const std::string kBrowsyBundle = std::string(HITNAME_SOURCE_DIR) + "/examples/chromium-like/Browsy.app";

struct Outcome {
  std::optional<Description> target;
  std::int64_t microseconds = 0;
};

// One request as the loop makes it, on the virtual clock.
Outcome request(double x, double y) {
  const std::int64_t before = recorded::virtualMicroseconds();
  Outcome outcome;
  outcome.target = targetOf(Request{1, x, y, kParent, {}});
  outcome.microseconds = recorded::virtualMicroseconds() - before;
  return outcome;
}

// The parameter: batched reads allowed (true) or all refused (false).
class Timeouts : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    resetPages();
    recorded::refuseBatchedReads(!GetParam());
  }
  void TearDown() override {
    recorded::refuseBatchedReads(false);
    resetPages();
    EXPECT_EQ(recorded::liveReferences(), 0);
  }

  // Scribe's window over the left half; the element at the point answers
  // the position query and then nothing more.
  static void unansweringScribe(Scene& s) {
    s.app(kScribe, "Scribe");
    s.window(1, kScribe, {0, 0, 500, 1000}, "Scribe");
    s.hit("app:100", {0, 0, 500, 1000}, "unanswering");
    s.element("unanswering").hang();
  }

  // A window-server window (the menu bar) over the top strip of the right
  // half, answered through the system-wide element.
  static void menuBar(Scene& s) {
    s.app(50, "SystemUIServer");
    s.window(2, 0, {500, 0, 500, 20}, "Window Server");
    s.element("wifi", {{"AXRole", "AXMenuBarItem"}, {"AXTitle", "Wi-Fi"}}).pid(50);
    s.hit("systemwide", {500, 0, 500, 20}, "wifi");
  }
};

// With the process's timeout set at start-up the element found waits
// 0.5 s once; without it (the platform default, 6 s) it would still wait
// only once, since the application is not asked again in the request.
TEST_P(Timeouts, UnansweringFoundElementCostsOneTimeoutPerRequest) {
  for (const bool atStartUp : {true, false}) {
    SCOPED_TRACE(atStartUp ? "process timeout set at start-up" : "no process timeout");
    resetPages();
    Scene s;
    unansweringScribe(s);
    s.load();
    if (atStartUp) setProcessMessagingTimeout();
    for (int i = 0; i < 3; ++i) {
      recorded::clearCalls();
      const Outcome outcome = request(100, 100);
      EXPECT_EQ(outcome.target, (Description{{"app", "Scribe"}}));  // the pid is read locally
      EXPECT_EQ(outcome.microseconds, atStartUp ? kAppTimeout : kDefaultTimeout);
      // One call waits: the first read of the element, batched or single.
      std::size_t waits = 0;
      std::string waiting;
      for (const auto& call : recorded::calls()) {
        if (call.op == "usleep" || !call.microseconds) continue;
        ++waits;
        waiting = call.op;
      }
      EXPECT_EQ(waits, 1u);
      EXPECT_EQ(waiting, GetParam() ? "AXUIElementCopyMultipleAttributeValues" : "AXUIElementCopyAttributeValue");
    }
  }
}

// A hit on a window-server window gives the system-wide element its 0.5 s,
// which on the platform is the whole process's timeout from then on. The
// cost of an unanswering application must not depend on whether that happened.
TEST_P(Timeouts, WindowServerHitDoesNotChangeWhatAnUnansweringApplicationCosts) {
  struct Case {
    const char* name;
    bool atStartUp;
    bool menuFirst;
    std::int64_t unansweringCost;
  };
  const Case cases[] = {
      {"start-up timeout, menu first", true, true, kAppTimeout},
      {"start-up timeout, unanswering first", true, false, kAppTimeout},
      // Without the start-up timeout the helper's cost would depend on its
      // history: the model reproduces the platform's rule.
      {"no start-up timeout, menu first", false, true, kAppTimeout},
      {"no start-up timeout, unanswering first", false, false, kDefaultTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetPages();
    Scene s;
    unansweringScribe(s);
    menuBar(s);
    s.load();
    if (c.atStartUp) setProcessMessagingTimeout();
    if (c.menuFirst) {
      const Outcome menu = request(600, 10);
      EXPECT_EQ(menu.target, (Description{{"app", "SystemUIServer"}, {"name", "Wi-Fi"}, {"role", "menu"}}));
      EXPECT_EQ(menu.microseconds, 0);
    }
    EXPECT_EQ(request(100, 100).microseconds, c.unansweringCost);
  }
}

// Browsy's page accessibility is switched on by this very request, and the
// element found freezes. The hit test then waits five times for the page,
// looking up and testing the element again after each wait: the first test
// runs into the timeout (a batched read, or the first single read), and
// Browsy is held back for the rest of the request, its forgotten reads
// included.
TEST_P(Timeouts, UnansweringElementWhileThePageIsAwaitedCostsOneTimeout) {
  Scene s;
  s.app(kBrowsy, "Browsy", kBrowsyBundle);
  s.window(3, kBrowsy, {0, 0, 1000, 1000}, "Browsy");
  s.element("app:300", {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", false}})
      .acceptsSet("AXManualAccessibility");
  s.hit("app:300", {0, 0, 1000, 1000}, "unanswering");
  s.element("unanswering").pid(kBrowsy).hang();
  s.load();
  setProcessMessagingTimeout();
  recorded::clearCalls();

  const Outcome outcome = request(100, 100);
  EXPECT_EQ(outcome.target, std::nullopt);  // no lookup answers after the timeout
  EXPECT_EQ(outcome.microseconds, kAppTimeout + 5 * kWaitSleep);
  std::size_t waits = 0;
  for (const auto& call : recorded::calls()) waits += call.op != "usleep" && call.microseconds.has_value();
  EXPECT_EQ(waits, 1u);
  EXPECT_EQ(turnedOn.size(), 1u);
}

// Browsy's page accessibility was switched on; later its web content
// freezes. While a request waits on it, the shutdown sweep runs: it asks
// Browsy again (its application element still answers) and switches the
// attribute back off, whatever the request in progress learnt.
TEST_P(Timeouts, SweepAsksAnApplicationThatFrozeInTheRequestInProgress) {
  Scene s;
  s.app(kBrowsy, "Browsy", kBrowsyBundle);
  s.window(3, kBrowsy, {0, 0, 1000, 1000}, "Browsy");
  s.element("app:300", {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", false}})
      .acceptsSet("AXManualAccessibility");
  s.element("page", {{"AXRole", "AXWebArea"}, {"AXTitle", "Docs"}});
  s.hit("app:300", {0, 0, 500, 1000}, "page");
  s.hit("app:300", {500, 0, 500, 1000}, "unanswering");
  s.element("unanswering").hang();
  s.load();
  setProcessMessagingTimeout();

  EXPECT_EQ(request(100, 100).target, (Description{{"app", "Browsy"}, {"name", "Docs"}, {"role", "page"}}));
  ASSERT_EQ(turnedOn.size(), 1u);

  // The request in progress: the element found runs into the timeout, so
  // Browsy is held back for the rest of it.
  clearUnanswering();
  Element unanswering = recorded::elementWithId("unanswering");
  Value value;
  EXPECT_EQ(platform::copyAttributeValue(unanswering, "AXRole", value), kErrorCannotComplete);
  EXPECT_TRUE(isUnanswering(kBrowsy));

  recorded::clearCalls();
  const std::int64_t before = recorded::virtualMicroseconds();
  turnOffPages();
  EXPECT_TRUE(turnedOn.empty());
  bool switchedOff = false;
  for (const auto& call : recorded::calls())
    switchedOff = switchedOff || (call.op == "AXUIElementSetAttributeValue" && call.element == "app:300" &&
                                  call.attribute == "AXManualAccessibility" && call.value == false &&
                                  call.code == kSuccess);
  EXPECT_TRUE(switchedOff);
  EXPECT_LE(recorded::virtualMicroseconds() - before, kAppTimeout);
}

// Two unanswering applications, one behind the other at the point: each costs
// its one timeout, and the request goes on to the window behind both.
TEST_P(Timeouts, EachUnansweringApplicationCostsOneTimeout) {
  Scene s;
  s.app(1, "First");
  s.window(1, 1, {0, 0, 1000, 1000}, "First");
  s.element("app:1").hang();
  s.app(2, "Second");
  s.window(2, 2, {0, 0, 1000, 1000}, "Second");
  s.hit("app:2", {0, 0, 1000, 1000}, "stuck");
  s.element("stuck").hang();
  s.load();
  setProcessMessagingTimeout();
  const Outcome outcome = request(10, 10);
  EXPECT_EQ(outcome.target, (Description{{"app", "Second"}}));
  EXPECT_EQ(outcome.microseconds, 2 * kAppTimeout);
}

// An application that answers every call 0.3 s late, below the timeout, on
// a tree deeper than the secure-field guard looks: without a budget the
// request would wait for every one of some seventy calls. Once its calls
// have waited 2 s it is held back like an unanswering one: the call that crosses
// the budget ends, no further call is made.
TEST_P(Timeouts, ASlowApplicationIsHeldBackAtItsBudget) {
  constexpr std::int64_t kLate = 300'000;
  Scene s;
  s.app(kScribe, "Scribe");
  s.window(1, kScribe, {0, 0, 1000, 1000}, "Scribe");
  s.element("app:100").delay(kLate);
  const std::vector<std::string> groups = s.chain("group", 80);
  for (const std::string& id : groups) s.element(id, {{"AXRole", "AXGroup"}}).pid(kScribe).delay(kLate);
  s.element("text", {{"AXRole", "AXStaticText"}, {"AXValue", "Deep"}, {"AXParent", testing::ref(groups[0])}})
      .pid(kScribe)
      .delay(kLate);
  s.hit("app:100", {0, 0, 1000, 1000}, "text");
  s.load();
  setProcessMessagingTimeout();
  for (int i = 0; i < 2; ++i) {  // and again in the next request
    const Outcome outcome = request(10, 10);
    ASSERT_TRUE(outcome.target);
    EXPECT_EQ(outcome.target->front(), (std::pair<std::string, std::string>("app", "Scribe")));
    // 7 calls of 0.3 s: the 7th crosses 2 s.
    EXPECT_EQ(outcome.microseconds, 7 * kLate);
  }
}

// Budgets add up over applications: nine slow windows in front of the
// point spend the request's 4 s between them (no single application its
// 2 s), and the quick application behind them is not asked.
TEST_P(Timeouts, ARequestIsHeldBackAtItsBudget) {
  constexpr std::int64_t kLate = 450'000;
  Scene s;
  for (Pid pid = 1; pid <= 12; ++pid) {
    s.app(pid, "Slow" + std::to_string(pid));
    s.window(pid, pid, {0, 0, 1000, 1000}, "Slow");
    s.element("app:" + std::to_string(pid)).delay(kLate).hitEmpty({0, 0, 1000, 1000});
  }
  s.app(13, "Quick");
  s.window(13, 13, {0, 0, 1000, 1000}, "Quick");
  s.hit("app:13", {0, 0, 1000, 1000}, "button");
  s.element("button", {{"AXRole", "AXButton"}, {"AXTitle", "Go"}});
  s.load();
  setProcessMessagingTimeout();
  const Outcome outcome = request(10, 10);
  EXPECT_EQ(outcome.target, std::nullopt);
  EXPECT_EQ(outcome.microseconds, 9 * kLate);  // the 9th crosses 4 s
}

// What a request learns is its thread's alone, and every thread's record
// goes when the thread ends: four threads at a time, each with a request
// open, reads cached, characters counted (ICU's iterators are kept per
// thread too) and applications of its own held back, then ending. Rounds of
// threads ending with full records once met freed memory under mingw-w64's
// emulated thread-local storage.
TEST(PerThreadRecords, AreEachThreadsOwnAndGoWithIt) {
  constexpr int kThreads = 4;
  constexpr Pid kFirst = 1000;
  constexpr Pid kPerThread = 40;
  Scene s;
  s.app(kScribe, "Scribe");
  s.element("field", {{"AXRole", "AXTextField"}, {"AXTitle", "Name"}}).pid(kScribe);
  s.load();
  clearUnanswering();
  noteUnanswering(kScribe);
  const Element field = recorded::elementWithId("field");
  // Each thread also spends one application's whole budget.
  auto slowOf = [](int t) { return kFirst - 1 - t; };
  for (int round = 0; round < 50; ++round) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const RequestReads request;
        const Pid own = kFirst + t * kPerThread;
        for (Pid pid = own; pid < own + kPerThread; ++pid) noteUnanswering(pid);
        spend(slowOf(t), kApplicationBudgetMicroseconds);
        if (string(field, "AXTitle") != "Name") ++wrong;
        if (unicode::characterBoundaries("e\u0301\U0001F1E6\U0001F1E8") != std::vector<std::size_t>{0, 3, 11})
          ++wrong;
        if (isUnanswering(kScribe) || !isUnanswering(own) || !isUnanswering(slowOf(t))) ++wrong;
        const int next = (t + 1) % kThreads;
        if (isUnanswering(kFirst + next * kPerThread) || isUnanswering(slowOf(next))) ++wrong;
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
  }
  // The main thread's record is as it was.
  EXPECT_TRUE(isUnanswering(kScribe));
  EXPECT_FALSE(isUnanswering(kFirst));
  clearUnanswering();
}

INSTANTIATE_TEST_SUITE_P(Reads, Timeouts, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& reads) {
                           return std::string(reads.param ? "Batched" : "Single");
                         });

}  // namespace
}  // namespace hitname
