// Page accessibility switching and the in-page test, through the recorded
// desktop.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "access/limits.h"
#include "access/platform.h"
#include "pages/pages.h"
#include "recorded.h"

namespace {

using nlohmann::json;
namespace recorded = hitname::recorded;

// The two attributes that switching reads and sets. The manual one comes first and the enhanced
// one is the fallback, so the expected call lists below depend on that order.
constexpr const char* kManual = "AXManualAccessibility";
constexpr const char* kEnhanced = "AXEnhancedUserInterface";

// Relative bundle paths resolve against examples/, where a Chromium-like
// bundle lives.
json chromiumApp() { return {{"name", "Browsy"}, {"bundle", "chromium-like/Browsy.app"}}; }
// With no bundle to look into, this application counts as not Chromium-based, so the switching
// stops after the registry lookup.
json plainApp() { return {{"name", "Notes"}, {"bundle", nullptr}}; }

// The assertion needs a void function and returns from this helper only, so a test carries on
// after a desktop that failed to load. Calls are cleared last, so that a test's log starts with
// its own first call.
void load(const json& desktop) {
  std::string error;
  ASSERT_TRUE(recorded::loadText(desktop.dump(), HITNAME_SOURCE_DIR "/examples", error)) << error;
  recorded::clearCalls();
}

// The calls since the last clearCalls(), one "op element attribute=value"
// line each, for comparing whole sequences.
std::vector<std::string> callLines() {
  std::vector<std::string> lines;
  for (const auto& call : recorded::calls()) {
    std::string line = call.op;
    if (!call.element.empty()) line += " " + call.element;
    if (!call.attribute.empty()) line += " " + call.attribute;
    // Only calls that carry a value, the attribute sets in the expectations below, get this
    // suffix; a read ends with the attribute's name.
    if (call.value) line += *call.value ? "=true" : "=false";
    lines.push_back(line);
  }
  return lines;
}

// The switching state is global to the process, so it is reset on both sides of each test.
// References are counted after the second reset, so one that the reset itself failed to release
// would show too.
class Pages : public ::testing::Test {
 protected:
  void SetUp() override { hitname::resetPages(); }
  void TearDown() override {
    hitname::resetPages();
    EXPECT_EQ(recorded::liveReferences(), 0);
  }
};

// One row of the table: a desktop for pid 100, and what the first turnOnPages call must return,
// record and ask of the platform.
struct SwitchCase {
  const char* name;
  json app;      // registry entry of pid 100
  json element;  // app:100, or null for an application that answers nothing
  // True means the application was found switched off and a set was tried, not that a set
  // succeeded: the row where both sets fail expects true as well.
  bool result;
  // The attribute expected in turnedOn, which is what a later sweep sets back; nothing when no set
  // succeeded or none was tried.
  std::optional<std::string> recorded;
  std::vector<std::string> calls;
};

// What a Chromium-based application costs before its first attribute read. The timeout is set
// before any question is put to the application.
const std::string kOpen[] = {"NSRunningApplication", "AXUIElementCreateApplication app:100",
                             "AXUIElementSetMessagingTimeout app:100"};
const std::string kReadManual = "AXUIElementCopyAttributeValue app:100 AXManualAccessibility";
const std::string kReadEnhanced = "AXUIElementCopyAttributeValue app:100 AXEnhancedUserInterface";
const std::string kSetManual = "AXUIElementSetAttributeValue app:100 AXManualAccessibility=true";
const std::string kSetEnhanced = "AXUIElementSetAttributeValue app:100 AXEnhancedUserInterface=true";

std::vector<std::string> opened(std::vector<std::string> rest) {
  std::vector<std::string> all(std::begin(kOpen), std::end(kOpen));
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// The first two arguments are what reads of the attributes answer, the last two what sets of them
// answer. A discarded value leaves its key out, which differs from a null value. For example,
// (false, false, kFails, "ok") reads as off twice, refuses the manual set and accepts the enhanced
// one.
json appElement(json manual, json enhanced, json setManual, json setEnhanced) {
  json attributes = json::object();
  if (!manual.is_discarded()) attributes[kManual] = manual;
  if (!enhanced.is_discarded()) attributes[kEnhanced] = enhanced;
  json set = json::object();
  if (!setManual.is_discarded()) set[kManual] = setManual;
  if (!setEnhanced.is_discarded()) set[kEnhanced] = setEnhanced;
  return {{"pid", 100}, {"attributes", attributes}, {"set", set}};
}

// A marker for "leave this key out", never a value of the desktop: it has to be filtered out
// before dump(), since a discarded value has no valid JSON text.
const json kMissing = json(json::value_t::discarded);
const json kFails = {{"error", -25200}};

TEST_F(Pages, TurnOnExaminesEachApplicationOnce) {
  // The rows follow the order of the decision. Enhanced is read only if manual did not read as
  // true, manual is set only if neither did, and enhanced is set only if setting manual failed.
  // Each call list therefore ends where the decision falls.
  const std::vector<SwitchCase> cases = {
      {"not Chromium-based", plainApp(), appElement(false, false, "ok", "ok"), false,
       std::nullopt, {"NSRunningApplication"}},
      {"no registry entry", nullptr, appElement(false, false, "ok", "ok"), false, std::nullopt,
       {"NSRunningApplication"}},
      {"manual already on", chromiumApp(), appElement(true, false, "ok", "ok"), false,
       std::nullopt, opened({kReadManual})},
      {"enhanced already on", chromiumApp(), appElement(false, true, "ok", "ok"), false,
       std::nullopt, opened({kReadManual, kReadEnhanced})},
      {"manual unreadable, enhanced on", chromiumApp(), appElement(kMissing, true, "ok", "ok"),
       false, std::nullopt, opened({kReadManual, kReadEnhanced})},
      {"both off, manual set", chromiumApp(), appElement(false, false, "ok", "ok"), true, kManual,
       opened({kReadManual, kReadEnhanced, kSetManual})},
      {"text and number count as off", chromiumApp(),
       appElement("true", {{"number", 1}}, "ok", "ok"), true, kManual,
       opened({kReadManual, kReadEnhanced, kSetManual})},
      {"manual set fails, enhanced set", chromiumApp(), appElement(false, false, kFails, "ok"),
       true, kEnhanced, opened({kReadManual, kReadEnhanced, kSetManual, kSetEnhanced})},
      {"both sets fail", chromiumApp(), appElement(false, false, kFails, kMissing), true,
       std::nullopt, opened({kReadManual, kReadEnhanced, kSetManual, kSetEnhanced})},
      {"application answers nothing", chromiumApp(), nullptr, true, std::nullopt,
       opened({kReadManual, kReadEnhanced, kSetManual, kSetEnhanced})},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row uses pid 100, which would be refused from the second row on if it were still in
    // asked.
    hitname::resetPages();
    json desktop = {{"windows", json::array()}, {"apps", json::object()}, {"elements", json::object()}};
    // A null leaves the entry out altogether, giving a process without a registry entry or, on the
    // next line, an application that answers nothing.
    if (!c.app.is_null()) desktop["apps"]["100"] = c.app;
    if (!c.element.is_null()) desktop["elements"]["app:100"] = c.element;
    load(desktop);

    EXPECT_EQ(hitname::turnOnPages(100), c.result);
    EXPECT_EQ(callLines(), c.calls);
    // The pid is remembered even when it was not Chromium-based or nothing could be set; that is
    // what makes the second call below return at once.
    EXPECT_EQ(hitname::asked, std::set<hitname::Pid>{100});
    if (c.recorded)
      EXPECT_EQ(hitname::turnedOn, (std::map<hitname::Pid, std::string>{{100, *c.recorded}}));
    else
      EXPECT_TRUE(hitname::turnedOn.empty());
    EXPECT_EQ(recorded::liveReferences(), 0);

    // Whatever the first call found, the second touches nothing.
    recorded::clearCalls();
    EXPECT_FALSE(hitname::turnOnPages(100));
    EXPECT_TRUE(recorded::calls().empty());
  }
}

// Pids 100 and 200 get switched on (each with another attribute), 300 is
// examined but nothing could be set, 400 is Chromium-based and unexamined.
json sweepDesktop() {
  json desktop = {{"windows", json::array()}, {"apps", json::object()}, {"elements", json::object()}};
  for (const char* pid : {"100", "200", "300", "400"}) desktop["apps"][pid] = chromiumApp();
  desktop["elements"]["app:100"] = appElement(false, false, "ok", "ok");
  desktop["elements"]["app:200"] = appElement(false, false, kFails, "ok");
  desktop["elements"]["app:300"] = appElement(false, false, kFails, kFails);
  desktop["elements"]["app:400"] = appElement(false, false, "ok", "ok");
  return desktop;
}

TEST_F(Pages, SweepSetsBackEachRecordedAttributeOnce) {
  load(sweepDesktop());
  for (hitname::Pid pid : {100, 200, 300}) EXPECT_TRUE(hitname::turnOnPages(pid));
  // All three calls returned true, but 300 refused both sets, so only 100 and 200 have something
  // to set back.
  ASSERT_EQ(hitname::turnedOn.size(), 2u);

  recorded::clearCalls();
  hitname::turnOffPages();
  std::vector<std::string> lines = callLines();
  // The map's order is not promised; each application is one block.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "AXUIElementCreateApplication app:100",
                       "AXUIElementCreateApplication app:200",
                       "AXUIElementSetAttributeValue app:100 AXManualAccessibility=false",
                       "AXUIElementSetAttributeValue app:200 AXEnhancedUserInterface=false",
                       "AXUIElementSetMessagingTimeout app:100",
                       "AXUIElementSetMessagingTimeout app:200",
                   }));
  // Sorting lost the order, so the unsorted log is checked for it: blocks start at 0 and 3, each
  // creating the element, then setting its timeout, then setting the attribute. The size assertion
  // keeps i + 2 within range.
  const auto& calls = recorded::calls();
  ASSERT_EQ(calls.size(), 6u);
  for (std::size_t i = 0; i < calls.size(); i += 3) {
    EXPECT_EQ(calls[i].op, "AXUIElementCreateApplication");
    EXPECT_EQ(calls[i + 1].op, "AXUIElementSetMessagingTimeout");
    EXPECT_EQ(calls[i + 2].op, "AXUIElementSetAttributeValue");
  }
  EXPECT_TRUE(hitname::turnedOn.empty());
  // The sweep empties turnedOn but keeps asked.
  EXPECT_EQ(hitname::asked, (std::set<hitname::Pid>{100, 200, 300}));

  // Nothing is switched on again, neither the swept applications nor one
  // met for the first time after the sweep.
  recorded::clearCalls();
  // 100 to 300 would be refused for having been asked already; 400 never was, so its refusal shows
  // that the sweep itself ends switching on.
  for (hitname::Pid pid : {100, 200, 300, 400}) EXPECT_FALSE(hitname::turnOnPages(pid));
  EXPECT_TRUE(recorded::calls().empty());
  EXPECT_TRUE(hitname::turnedOn.empty());

  // The second sweep (the other shutdown road) finds nothing to do.
  hitname::turnOffPages();
  EXPECT_TRUE(recorded::calls().empty());
}

TEST_F(Pages, SweepWithNothingRecordedCallsNothing) {
  load(sweepDesktop());
  // True although both sets fail, so the sweep that follows has an examined application but no
  // recorded attribute.
  EXPECT_TRUE(hitname::turnOnPages(300));
  recorded::clearCalls();
  hitname::turnOffPages();
  EXPECT_TRUE(recorded::calls().empty());
  EXPECT_TRUE(hitname::turnedOn.empty());
}

TEST_F(Pages, ResetAllowsSwitchingOnAgain) {
  load(sweepDesktop());
  // Sweeping first gives the reset something to undo: without it, 400 would be switched on whether
  // or not the reset lifted the sweep's ban.
  hitname::turnOffPages();
  hitname::resetPages();
  EXPECT_TRUE(hitname::turnOnPages(400));
  EXPECT_EQ(hitname::turnedOn.at(400), kManual);
}

// A sweep on another thread racing switch-ons on this one. It starts once a
// third of the applications are examined and is over before two thirds are,
// so it lands mid-way; nothing may stay switched on.
TEST_F(Pages, SweepRacingSwitchOnsLeavesNothingOn) {
  constexpr int kApps = 300;
  json desktop = {{"windows", json::array()}, {"apps", json::object()}, {"elements", json::object()}};
  for (int pid = 1; pid <= kApps; ++pid) {
    desktop["apps"][std::to_string(pid)] = chromiumApp();
    desktop["elements"]["app:" + std::to_string(pid)] = appElement(false, false, "ok", "ok");
  }
  load(desktop);
  // The call log is not needed here and is turned back on at the end, because the setting outlives
  // this test and others compare the log.
  recorded::keepCalls(false);
  for (int round = 0; round < 3; ++round) {
    hitname::resetPages();
    std::atomic<int> examined = 0;
    std::atomic<bool> sweptAlready = false;
    // Waits until 100 applications are examined. The flag is raised only after turnOffPages has
    // returned, so whoever sees it knows the sweep is complete.
    std::thread sweeper([&] {
      while (examined.load() < kApps / 3) std::this_thread::yield();
      hitname::turnOffPages();
      sweptAlready = true;
    });
    int switchedOn = 0;
    for (int pid = 1; pid <= kApps; ++pid) {
      // Pid 200 is held back until the sweep is over. This cannot deadlock, since 199 applications
      // are examined by then and the sweeper waits for only 100.
      if (pid == 2 * kApps / 3)
        while (!sweptAlready.load()) std::this_thread::yield();
      switchedOn += hitname::turnOnPages(pid) ? 1 : 0;
      ++examined;
    }
    // Joined before turnedOn is read, so that no other thread can still be changing it.
    sweeper.join();
    EXPECT_TRUE(hitname::turnedOn.empty()) << "round " << round;
    // Pids 1 to 100 are handled before the sweep can start, so at least 100 are switched on; pids
    // 200 to 300 come after it, so at most 199 are.
    EXPECT_GE(switchedOn, kApps / 3);
    EXPECT_LT(switchedOn, 2 * kApps / 3);
  }
  recorded::keepCalls(true);
}

// Chains for the in-page test: e0 is the start, e<i+1> the parent of e<i>.
struct ChainCase {
  const char* name;
  int length;                     // elements in the chain
  std::map<int, json> roles;      // index -> AXRole value (absent: "AXGroup")
  std::set<int> unreadableParent; // indexes whose AXParent read fails
  bool inPage;
  std::size_t reads;              // attribute reads the walk makes
};

// Builds e0 to e<length-1>, each naming the next as its parent; the last has no AXParent, which is
// the top. A discarded role leaves AXRole out, while an index missing from roles gets "AXGroup".
json chain(const ChainCase& c) {
  json elements = json::object();
  for (int i = 0; i < c.length; ++i) {
    json attributes = json::object();
    const auto role = c.roles.find(i);
    if (role == c.roles.end())
      attributes["AXRole"] = "AXGroup";
    else if (!role->second.is_discarded())
      attributes["AXRole"] = role->second;
    if (c.unreadableParent.contains(i))
      attributes["AXParent"] = {{"error", -25204}};
    else if (i + 1 < c.length)
      attributes["AXParent"] = {{"element", 'e' + std::to_string(i + 1)}};
    elements['e' + std::to_string(i)] = {{"pid", 100}, {"attributes", attributes}};
  }
  // The application's hit list leads to e0, so the test can get its start element from a hit test
  // at (1, 1), inside this rectangle.
  elements["app:100"] = {{"pid", 100}, {"hits", {{{"rect", {0, 0, 10, 10}}, {"element", "e0"}}}}};
  return {{"windows", json::array()}, {"elements", elements}};
}

TEST_F(Pages, InPageClimbsAtMostTheBoundedNumberOfElements) {
  ASSERT_EQ(hitname::contextLevels, 12);  // the bound below is contextLevels + 4
  // Each element passed costs two reads, role then parent, and the web area itself only its role.
  // At 15 levels up that makes 15 * 2 + 1 = 31; at 16 levels the walk stops after 16 elements and
  // 32 reads without seeing it. Since the role is read first, a web area whose parent is
  // unreadable still counts.
  const std::vector<ChainCase> cases = {
      {"element is the web area", 3, {{0, "AXWebArea"}}, {}, true, 1},
      {"web area 15 levels up", 20, {{15, "AXWebArea"}}, {}, true, 31},
      {"web area 16 levels up", 20, {{16, "AXWebArea"}}, {}, false, 32},
      {"padded role matches", 4, {{2, " \tAXWebArea\n "}}, {}, true, 5},
      {"role in another case", 4, {{2, "AXWebarea"}}, {}, false, 8},
      {"top reached first", 3, {}, {}, false, 6},
      {"unreadable role passed over", 4, {{1, kMissing}, {2, "AXWebArea"}}, {}, true, 5},
      {"role that is not text passed over", 4, {{1, {{"number", 3}}}, {2, "AXWebArea"}}, {}, true, 5},
      {"unreadable parent ends the walk", 5, {{3, "AXWebArea"}}, {1}, false, 4},
      {"web area with unreadable parent", 5, {{1, "AXWebArea"}}, {1}, true, 3},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    load(chain(c));
    hitname::Element start;
    {
      // The inner block releases the application element before the walk, leaving start as the
      // only reference the test holds.
      const hitname::Element app = hitname::platform::createApplication(100);
      ASSERT_EQ(hitname::platform::copyElementAtPosition(app, 1, 1, {}, start), hitname::kSuccess);
    }
    // Drops the creation and the hit test from the log, so that the counts below cover the walk
    // alone.
    recorded::clearCalls();
    EXPECT_EQ(hitname::inPage(start), c.inPage);
    EXPECT_EQ(recorded::countCalls("AXUIElementCopyAttributeValue"), c.reads);
    EXPECT_EQ(recorded::calls().size(), c.reads);  // nothing but attribute reads
    // Released by hand because start would otherwise live until the end of the loop body and be
    // counted as a leak.
    start.reset();
    EXPECT_EQ(recorded::liveReferences(), 0);
  }
  // An empty element is a valid argument and is in no page.
  EXPECT_FALSE(hitname::inPage(hitname::Element()));
}

}  // namespace
