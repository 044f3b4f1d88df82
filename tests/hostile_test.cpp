// Applications that misbehave, through the recorded backend: parent cycles,
// huge texts, very deep trees, hangs, web content that never appears and
// applications that quit half-way. Each request must give the reply the
// rules define, stay within a fixed number of platform calls whatever the
// tree looks like, spend a bounded (virtual) time, and keep no reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "access/limits.h"
#include "access/platform.h"
#include "access/unanswering.h"
#include "describe/describe.h"
#include "hittest/hittest.h"
#include "pages/pages.h"
#include "recorded.h"
#include "service/service.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::Scene;
using testing::ref;

constexpr Pid kParent = 999;
constexpr Pid kScribe = 100;
constexpr Pid kBrowsy = 300;
constexpr Rect kScreen{0, 0, 1000, 1000};
const std::string kBrowsyBundle = std::string(HITNAME_SOURCE_DIR) + "/examples/chromium-like/Browsy.app";
constexpr std::int64_t kAppTimeout = 500000;
constexpr std::int64_t kWaitSleep = 200000;

// The most platform calls one request can make, from the fixed bounds of
// the walks (editableLevels 6, nameLevels 5, contextLevels 12, and the
// in-page walk of contextLevels + 4 elements):
//   trust query, window list, pid of the element found                 3
//   each window reached: bounds conversion, create, timeout, lookup    4
//   each application switched on (at most one per window): registry,
//     create, timeout, 2 reads, 2 sets, then 5 x (in-page walk of 16
//     role and 16 parent reads, sleep, lookup)                        7 + 5 * 34
//   the description: editable walk 6 x 5, name walk 6 x 13, registry,
//     window and its title, role word 3, context 1 + 12 x 7          199
//   before a title element's or a text's own value is read, a search
//     for a password field around it: 3 + 3 x 64 reads, at most twice
//     for each of the 6 elements of the name walk                     6 x 2 x 195
std::size_t callBound(std::size_t windows) {
  const std::size_t inPageReads = 2 * static_cast<std::size_t>(contextLevels + 4);
  return 3 + windows * (4 + 7 + 5 * (inPageReads + 2)) + 199 + 6 * 2 * (3 + 3 * 64);
}

struct Outcome {
  std::optional<Description> target;
  std::size_t calls = 0;
  std::int64_t microseconds = 0;
};

Description app(const std::string& name) { return {{"app", name}}; }

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override { resetPages(); }
  void TearDown() override { EXPECT_EQ(recorded::liveReferences(), 0); }

  // Loads the scene and sets the process's messaging timeout, as start-up does.
  void load() {
    s.load();
    setProcessMessagingTimeout();
    windows = s.raw().contains("windows") && s.raw()["windows"].is_array() ? s.raw()["windows"].size() : 0;
  }

  // One request as the loop makes it, measured.
  Outcome request(double x = 500, double y = 500) {
    recorded::clearCalls();
    const std::int64_t clock = recorded::virtualMicroseconds();
    Outcome outcome;
    outcome.target = targetOf(Request{1, x, y, kParent, {}});
    outcome.calls = recorded::calls().size();
    outcome.microseconds = recorded::virtualMicroseconds() - clock;
    EXPECT_EQ(recorded::liveReferences(), 0) << "a request kept a reference";
    EXPECT_LE(outcome.calls, callBound(windows));
    return outcome;
  }

  std::size_t reads(const std::string& attribute) const {
    std::size_t count = 0;
    for (const auto& call : recorded::calls())
      if (call.op == "AXUIElementCopyAttributeValue" && call.attribute == attribute) ++count;
    return count;
  }

  // A Scribe window over the whole screen whose application answers with `found`.
  void scribeWindow(const std::string& found) {
    s.app(kScribe, "Scribe");
    s.window(1, kScribe, kScreen, "Scribe");
    s.hit("app:" + std::to_string(kScribe), kScreen, found);
  }

  // A Chromium-like Browsy window whose page accessibility can be switched on.
  void browsyWindow(const std::string& found) {
    s.app(kBrowsy, "Browsy", kBrowsyBundle);
    s.window(2, kBrowsy, kScreen, "Browsy");
    s.element("app:300", {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", false}})
        .acceptsSet("AXManualAccessibility");
    s.hit("app:300", kScreen, found);
  }

  Scene s;
  std::size_t windows = 0;
};

// ---- parent cycles ----

struct Cycle {
  const char* name;
  std::vector<std::string> loop;  // each element's AXParent is the next, the last's the first
  std::optional<std::string> buttonTitle;  // the hit element is a titled button below the loop
};

// Names the case in messages; gtest would otherwise print the raw bytes.
void PrintTo(const Cycle& cycle, std::ostream* out) { *out << cycle.name; }

class ParentCycles : public Hostile, public ::testing::WithParamInterface<Cycle> {};

TEST_P(ParentCycles, EndAtTheWalksBounds) {
  const Cycle& cycle = GetParam();
  for (std::size_t i = 0; i < cycle.loop.size(); ++i)
    s.element(cycle.loop[i], {{"AXRole", "AXGroup"}, {"AXParent", ref(cycle.loop[(i + 1) % cycle.loop.size()])}});
  std::string hit = cycle.loop.front();
  if (cycle.buttonTitle) {
    s.element("button", {{"AXRole", "AXButton"}, {"AXTitle", *cycle.buttonTitle}, {"AXParent", ref(hit)}});
    hit = "button";
  }
  scribeWindow(hit);
  load();

  const Outcome outcome = request();
  Description expected = app("Scribe");
  if (cycle.buttonTitle) {
    expected.emplace_back("name", *cycle.buttonTitle);
    expected.emplace_back("role", "button");
  }
  EXPECT_EQ(outcome.target, expected);
  // Editable walk 6, name walk 6, context walk 1 + 12: never more, however
  // long the loop is walked.
  EXPECT_LE(reads("AXParent"), 6u + 6u + 13u);
}

INSTANTIATE_TEST_SUITE_P(Hostile, ParentCycles,
                         ::testing::Values(Cycle{"selfParent", {"a"}, std::nullopt},
                                           Cycle{"twoElements", {"a", "b"}, std::nullopt},
                                           Cycle{"fiveElements", {"a", "b", "c", "d", "e"}, std::nullopt},
                                           Cycle{"aboveANamedButton", {"g1", "g2"}, "OK"}),
                         [](const auto& test) { return std::string(test.param.name); });

// The costliest loop for the password-field search: texts that are each
// other's parents and title elements, none with a value or a window. Every
// element of the name walk searches twice, each search ends at its bound.
TEST_F(Hostile, LoopOfTextsTitledByEachOther) {
  const std::vector<std::string> loop = {"t1", "t2", "t3"};
  for (std::size_t i = 0; i < loop.size(); ++i)
    s.element(loop[i], {{"AXRole", "AXStaticText"}, {"AXParent", ref(loop[(i + 1) % loop.size()])},
                        {"AXTitleUIElement", ref(loop[(i + 2) % loop.size()])}});
  scribeWindow("t1");
  load();
  EXPECT_EQ(request().target, app("Scribe"));
  EXPECT_EQ(reads("AXValue"), 0u);
}

// ---- huge texts ----

// `count` copies of a character that takes two code points.
std::string accented(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "e\xCC\x81";
  return text;
}

TEST_F(Hostile, HundredThousandCharacterTextsAreCut) {
  const std::string huge = accented(100000);
  s.app(kScribe, huge);
  s.window(1, kScribe, kScreen, "Scribe");
  s.element("win", {{"AXRole", "AXWindow"}, {"AXTitle", huge}});
  s.element("list", {{"AXRole", "AXList"}, {"AXTitle", huge}, {"AXParent", ref("win")}});
  s.element("item", {{"AXRole", "AXNoSuchRole"}, {"AXRoleDescription", huge}, {"AXTitle", huge},
                     {"AXParent", ref("list")}, {"AXWindow", ref("win")}});
  s.hit("app:100", kScreen, "item");
  load();

  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string named = accented(static_cast<std::size_t>(nameLimit) - 1) + ellipsis;
  const std::string windowed = accented(static_cast<std::size_t>(windowLimit) - 1) + ellipsis;
  const Outcome outcome = request();
  EXPECT_EQ(outcome.target, (Description{{"app", windowed},
                                         {"window", windowed},
                                         {"name", named},
                                         {"role", named},
                                         {"context", "list \"" + named + "\""}}));
}

TEST_F(Hostile, HugeFieldValueIsComparedNotReturned) {
  // The label repeats the start of a 100,000-character value: rejected, so
  // the placeholder names the field.
  const std::string value = accented(100000);
  scribeWindow("field");
  s.element("field", {{"AXRole", "AXTextField"}, {"AXValue", value}, {"AXTitle", value},
                      {"AXPlaceholderValue", "Notes"}})
      .settable("AXValue", true);
  load();
  EXPECT_EQ(request().target, (Description{{"app", "Scribe"}, {"name", "Notes"}, {"role", "textbox"}}));
}

// ---- very deep trees ----

TEST_F(Hostile, ThousandDeepTreeIsWalkedOnlyToTheBounds) {
  const std::vector<std::string> levels = s.chain("level", 1000);
  s.element(levels.back(), {{"AXRole", "AXWebArea"}, {"AXTitle", "Top"}});
  s.element(levels[500], {{"AXRole", "AXList"}, {"AXTitle", "Far"}});
  s.element(levels[3], {{"AXRole", "AXStaticText"}, {"AXValue", "Near"}});
  scribeWindow(levels.front());
  load();

  // The text's window lies beyond the 64 ancestors that are searched for a
  // password field around it, so the helper cannot tell that its value is
  // no password, and does not show it.
  const Outcome outcome = request();
  EXPECT_EQ(outcome.target, app("Scribe"));
  EXPECT_EQ(reads("AXValue"), 0u);
  EXPECT_LE(reads("AXParent"), 6u + 6u + 13u + 65u);
}

TEST_F(Hostile, TextWithItsWindowInReachKeepsItsName) {
  const std::vector<std::string> levels = s.chain("level", 100);
  for (std::size_t i = 4; i < 67; ++i) s.element(levels[i], {{"AXRole", "AXGroup"}});
  s.element(levels[67], {{"AXRole", "AXWindow"}});
  s.element(levels[3], {{"AXRole", "AXStaticText"}, {"AXValue", "Near"}});
  scribeWindow(levels.front());
  load();

  const Outcome outcome = request();
  EXPECT_EQ(outcome.target, (Description{{"app", "Scribe"}, {"name", "Near"}, {"role", "text"}}));
  EXPECT_LE(reads("AXParent"), 6u + 6u + 13u + 64u);
}

TEST_F(Hostile, ThousandDeepTreeInAChromiumApplication) {
  // The web area lies far above the element at the point: the in-page walk
  // gives up at its bound, every waiting pass included.
  const std::vector<std::string> levels = s.chain("level", 1000);
  s.element(levels.back(), {{"AXRole", "AXWebArea"}});
  browsyWindow(levels.front());
  load();

  const Outcome first = request();
  EXPECT_EQ(first.target, app("Browsy"));
  EXPECT_EQ(recorded::countCalls("usleep"), 5u);
  const std::size_t inPageElements = static_cast<std::size_t>(contextLevels + 4);
  EXPECT_LE(reads("AXParent"), 5 * inPageElements + 6 + 6);
  EXPECT_EQ(first.microseconds, 5 * kWaitSleep);

  const Outcome second = request();
  EXPECT_EQ(recorded::countCalls("usleep"), 0u);
  EXPECT_EQ(second.target, app("Browsy"));
}

// ---- hangs ----

TEST_F(Hostile, HungApplicationCostsOneTimeoutAndTheWindowBehindAnswers) {
  s.app(kScribe, "Scribe");
  s.window(1, kScribe, kScreen, "Scribe");
  s.element("app:100").hang();
  s.app(200, "Ledger");
  s.window(2, 200, kScreen, "Ledger");
  s.element("total", {{"AXRole", "AXStaticText"}, {"AXValue", "42"}});
  s.hit("app:200", kScreen, "total");
  load();

  const Outcome outcome = request();
  EXPECT_EQ(outcome.target, (Description{{"app", "Ledger"}, {"name", "42"}, {"role", "text"}}));
  EXPECT_EQ(outcome.microseconds, kAppTimeout);
}

TEST_F(Hostile, EveryApplicationHung) {
  for (Pid pid = 1; pid <= 20; ++pid) {
    s.app(pid, "Unanswering");
    s.window(pid, pid, kScreen, "Unanswering");
    s.element("app:" + std::to_string(pid)).hang();
  }
  s.element("systemwide").hang();
  s.window(21, 0, kScreen, "Window Server");
  load();

  // Each hung application costs one timeout until the request's budget
  // (4 s of waiting) is spent: eight of them; then no application is
  // asked. The window server's system-wide element is no application and
  // costs its one timeout.
  const Outcome outcome = request();
  EXPECT_EQ(outcome.target, std::nullopt);
  EXPECT_EQ(outcome.microseconds, 9 * kAppTimeout);
}

TEST_F(Hostile, HungElementAtThePoint) {
  // The application answers the position query, then stops answering. The
  // element found carries the process's timeout; the first call on it runs
  // into it, and the application is not asked again in this request. Its
  // pid is read locally, so the application is still named.
  scribeWindow("unanswering");
  s.element("unanswering").hang();
  load();

  const Outcome outcome = request();
  EXPECT_EQ(outcome.target, app("Scribe"));
  std::size_t onUnanswering = 0, waited = 0;
  for (const auto& call : recorded::calls()) {
    onUnanswering += call.element == "unanswering";
    waited += call.microseconds.has_value() && call.op != "usleep";
  }
  // The pid query (local), then one batched read that runs into the
  // timeout: the element counts as not answering for the rest of the
  // request, and its application is held back, so the walks ask it nothing
  // more. (Read one attribute at a time, the walks made 14 reads, of which
  // only the first waited: editable walk role, role, subrole, parent; name
  // walk role, role, subrole, title, description, title element, role,
  // help, parent; the window attribute.)
  EXPECT_EQ(onUnanswering, 2u);
  EXPECT_EQ(recorded::countCalls("AXUIElementGetPid"), 1u);
  EXPECT_EQ(recorded::countCalls("AXUIElementCopyMultipleAttributeValues"), 1u);
  EXPECT_EQ(waited, 1u);
  EXPECT_EQ(outcome.microseconds, kAppTimeout);

  // The next request asks again, and again waits once.
  EXPECT_EQ(request().microseconds, kAppTimeout);
}

TEST_F(Hostile, HungChromiumApplication) {
  browsyWindow("page");
  s.element("app:300").hang();
  load();

  const Outcome outcome = request();
  EXPECT_EQ(outcome.target, std::nullopt);
  // The first lookup runs into the timeout; the two reads, two sets and
  // five lookups after the five sleeps fail at once.
  EXPECT_EQ(outcome.microseconds, kAppTimeout + 5 * kWaitSleep);
  EXPECT_TRUE(turnedOn.empty());  // no set succeeded, nothing to switch off

  recorded::clearCalls();
  turnOffPages();
  EXPECT_EQ(recorded::countCalls("AXUIElementSetAttributeValue"), 0u);
}

// ---- web content that never appears ----

TEST_F(Hostile, WebContentThatNeverAppears) {
  browsyWindow("back");
  s.element("back", {{"AXRole", "AXButton"}, {"AXTitle", "Back"}});
  load();

  const Outcome first = request();
  EXPECT_EQ(first.target, (Description{{"app", "Browsy"}, {"name", "Back"}, {"role", "button"}}));
  EXPECT_EQ(recorded::countCalls("usleep"), 5u);
  EXPECT_EQ(recorded::countCalls("AXUIElementCopyElementAtPosition"), 6u);
  EXPECT_EQ(first.microseconds, 5 * kWaitSleep);

  const Outcome second = request();
  EXPECT_EQ(second.target, first.target);
  EXPECT_EQ(recorded::countCalls("usleep"), 0u);
  EXPECT_EQ(recorded::countCalls("AXUIElementCopyElementAtPosition"), 1u);

  recorded::clearCalls();
  turnOffPages();
  ASSERT_EQ(recorded::countCalls("AXUIElementSetAttributeValue"), 1u);
  const auto& off = recorded::calls().back();
  EXPECT_EQ(off.element, "app:300");
  EXPECT_EQ(off.attribute, "AXManualAccessibility");
  EXPECT_EQ(off.value, false);
  EXPECT_EQ(recorded::liveReferences(), 0);
}

// ---- applications that quit ----

TEST_F(Hostile, ApplicationQuitsBetweenTheHitAndTheDescription) {
  scribeWindow("save");
  s.element("win", {{"AXRole", "AXWindow"}, {"AXTitle", "Notes"}});
  s.element("save", {{"AXRole", "AXButton"}, {"AXTitle", "Save"}, {"AXParent", ref("win")},
                     {"AXWindow", ref("win")}});
  load();

  std::optional<Hit> hit = elementAt(500, 500, kParent, {});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->pid, kScribe);
  // The application quits: its elements and its registry entry are gone,
  // and every call on what is left fails.
  std::string error;
  ASSERT_TRUE(recorded::loadText("{}", "", error)) << error;
  recorded::clearCalls();
  EXPECT_EQ(describe(hit->element, hit->pid), app("App"));
  for (const auto& call : recorded::calls()) {
    if (call.code) {
      EXPECT_NE(*call.code, 0) << call.op << " " << call.attribute;
    }
  }
  EXPECT_LE(recorded::calls().size(), 199u);
  hit.reset();
  EXPECT_EQ(recorded::liveReferences(), 0);
}

TEST_F(Hostile, ElementAtThePointNoLongerExists) {
  s.app(kScribe, "Scribe");
  s.window(1, kScribe, kScreen, "Scribe");
  s.hit("app:100", kScreen, "gone");
  s.raw()["elements"].erase("gone");
  load();
  // Its pid cannot be read (0), so the application is unknown.
  EXPECT_EQ(request().target, app("App"));
}

TEST_F(Hostile, ChromiumApplicationQuitsBeforeTheSweep) {
  browsyWindow("page");
  s.element("page", {{"AXRole", "AXWebArea"}, {"AXTitle", "Docs"}});
  load();
  ASSERT_TRUE(request().target);
  ASSERT_EQ(turnedOn.size(), 1u);

  std::string error;
  ASSERT_TRUE(recorded::loadText("{}", "", error)) << error;
  recorded::clearCalls();
  turnOffPages();
  EXPECT_EQ(recorded::countCalls("AXUIElementSetAttributeValue"), 1u);  // tried once, failed
  EXPECT_TRUE(turnedOn.empty());
  recorded::clearCalls();
  turnOffPages();
  EXPECT_EQ(recorded::calls().size(), 0u);
}

}  // namespace
}  // namespace hitname
