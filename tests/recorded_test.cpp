// The recorded-desktop backend: loading, every boundary call, the call
// record and trace, and hitname-replay's handling of broken desktops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/unanswering.h"
#include "recorded.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::Scene;
using testing::ref;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A scratch directory removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/recorded_test.XXXXXX";
    path = ::mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path + "/" + name, std::ios::binary) << text;
    return path + "/" + name;
  }
};

// ---- loading ----

TEST(Load, BrokenDesktopsNameThePlace) {
  struct Case {
    std::string json, message;
  };
  const Case cases[] = {
      {"not json", "not valid JSON"},
      {"", "not valid JSON"},
      {"{\"elements\": {}} trailing", "not valid JSON"},
      {R"({"elements": {"x": "\ud800"}})", "not valid JSON"},  // lone surrogate
      {"{\"apps\": {\"1\": {\"name\": \"\xff\"}}}", "not valid JSON"},
      {std::string(10000, '[') + std::string(10000, ']'), "nested more than"},
      {"[]", "expected an object"},
      {R"({"trusted": "yes"})", "trusted: expected true or false"},
      {R"({"windws": []})", "unknown key \"windws\""},
      {R"({"apps": []})", "apps: expected an object"},
      {R"({"apps": {"abc": {}}})", "apps[\"abc\"]: expected a process id"},
      {R"({"apps": {"007": {}}})", "apps[\"007\"]: expected a process id"},
      {R"({"apps": {"99999999999": {}}})", "apps[\"99999999999\"]: expected a process id"},
      {R"({"apps": {"5": {"name": 5}}})", "apps[\"5\"].name: expected a string or null"},
      {R"({"elements": {"x": 5}})", "elements[\"x\"]: expected an object"},
      {R"({"elements": {"x": {"attributs": {}}}})", "elements[\"x\"]: unknown key \"attributs\""},
      {R"({"elements": {"x": {"pid": 3000000000}}})", "elements[\"x\"].pid: expected a process id"},
      {R"({"elements": {"x": {"pid": "5"}}})", "elements[\"x\"].pid: expected a process id"},
      {R"({"elements": {"app:100": {"attributes": {"AXTitle": {"foo": 1}}}}})",
       "elements[\"app:100\"].attributes[\"AXTitle\"]: expected a string, truth value, null or one of"},
      {R"({"elements": {"x": {"attributes": {"A": [1]}}}})", "elements[\"x\"].attributes[\"A\"]: expected a string"},
      {R"({"elements": {"x": {"attributes": {"A": {"element": 5}}}}})",
       "elements[\"x\"].attributes[\"A\"].element: expected an element id"},
      {R"({"elements": {"x": {"attributes": {"A": {"elements": ["a", 1]}}}}})",
       "attributes[\"A\"].elements: expected a list of element ids"},
      {R"({"elements": {"x": {"attributes": {"A": {"number": "1"}}}}})", "attributes[\"A\"].number: expected a number"},
      {R"({"elements": {"x": {"attributes": {"A": {"error": 0}}}}})", "attributes[\"A\"].error: expected a non-zero"},
      {R"({"elements": {"x": {"attributes": {"A": {"element": "a", "error": 1}}}}})",
       "attributes[\"A\"]: expected a string"},
      {R"({"elements": {"x": {"settable": {"A": "yes"}}}})", "elements[\"x\"].settable[\"A\"]: expected true, false"},
      {R"({"elements": {"x": {"set": {"A": true}}}})", "elements[\"x\"].set[\"A\"]: expected \"ok\""},
      {R"({"elements": {"x": {"hits": {}}}})", "elements[\"x\"].hits: expected a list"},
      {R"({"elements": {"x": {"hits": [{"element": "a"}]}}})", "elements[\"x\"].hits[0]: missing \"rect\""},
      {R"({"elements": {"x": {"hits": [{"rect": [0, 0, 1], "element": "a"}]}}})",
       "elements[\"x\"].hits[0].rect: expected [x, y, width, height]"},
      {R"({"elements": {"x": {"hits": [{"rect": [0, 0, -1, 1], "element": "a"}]}}})", "must not be negative"},
      {R"({"elements": {"x": {"hits": [{"rect": [0, 0, 1, 1]}]}}})", "hits[0]: expected exactly one of"},
      {R"({"elements": {"x": {"hits": [{"rect": [0, 0, 1, 1], "element": "a", "empty": true}]}}})",
       "expected exactly one of"},
      {R"({"elements": {"x": {"hits": [{"rect": [0, 0, 1, 1], "empty": false}]}}})", "hits[0].empty: expected true"},
      {R"({"elements": {"x": {"pageHits": [{"rect": [0, 0, 1, 1], "error": 0}]}}})", "pageHits[0].error"},
      {R"({"elements": {"x": {"pageDelay": -1}}})", "elements[\"x\"].pageDelay: expected a count"},
      {R"({"elements": {"x": {"hang": 1}}})", "elements[\"x\"].hang: expected true or false"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(recorded::loadText(c.json, "", problem)) << c.json.substr(0, 80);
    EXPECT_NE(problem.find(c.message), std::string::npos) << c.json.substr(0, 80) << "\n  gave: " << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    // What stays loaded is an empty desktop.
    EXPECT_FALSE(platform::copyWindowList(kWindowListOptions, 0));
    EXPECT_FALSE(platform::runningApplication(5));
  }
}

TEST(Load, UnreadableFile) {
  TempDir dir;
  std::string problem;
  EXPECT_FALSE(recorded::loadFile(dir.path + "/missing.json", problem));
  EXPECT_NE(problem.find("cannot be read"), std::string::npos) << problem;
  EXPECT_FALSE(recorded::loadFile(dir.path, problem));  // a directory
  EXPECT_NE(problem.find("cannot be read"), std::string::npos) << problem;
}

TEST(Load, RelativeBundlesResolveAgainstTheDesktopsFolder) {
  TempDir dir;
  const auto path = dir.write("desktop.json", R"({"apps": {
      "7": {"name": "Relative", "bundle": "Apps/Rel.app"},
      "8": {"name": null, "bundle": "/Applications/Abs.app"},
      "9": {}}})");
  std::string problem;
  ASSERT_TRUE(recorded::loadFile(path, problem)) << problem;
  auto relative = platform::runningApplication(7);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->localizedName, "Relative");
  EXPECT_EQ(relative->bundlePath, dir.path + "/Apps/Rel.app");
  auto absolute = platform::runningApplication(8);
  ASSERT_TRUE(absolute);
  EXPECT_FALSE(absolute->localizedName);
  EXPECT_EQ(absolute->bundlePath, "/Applications/Abs.app");
  auto bare = platform::runningApplication(9);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->localizedName);
  EXPECT_FALSE(bare->bundlePath);
  EXPECT_FALSE(platform::runningApplication(10));
}

// ---- element calls ----

TEST(Attributes, EachValueKind) {
  Scene s;
  s.element("e", {{"text", "Notes"},
                  {"truth", true},
                  {"element", ref("other")},
                  {"elements", testing::refs({"a", "b"})},
                  {"number", testing::number(3)},
                  {"attributed", testing::attributed("Bold")},
                  {"error", testing::error(kErrorNoValue)},
                  {"empty", nullptr}});
  s.load();
  struct Case {
    const char* attribute;
    Code code;
    Value::Kind kind;
  };
  const Case cases[] = {
      {"text", kSuccess, Value::Kind::text},
      {"truth", kSuccess, Value::Kind::truth},
      {"element", kSuccess, Value::Kind::element},
      {"elements", kSuccess, Value::Kind::other},
      {"number", kSuccess, Value::Kind::other},
      {"attributed", kSuccess, Value::Kind::other},
      {"error", kErrorNoValue, Value::Kind::truth},  // failure leaves the out value alone
      {"empty", kSuccess, Value::Kind::empty},
      {"absent", kErrorAttributeUnsupported, Value::Kind::truth},
  };
  Element e = recorded::elementWithId("e");
  for (const auto& c : cases) {
    Value value;
    value.kind = Value::Kind::truth;  // a marker: failures must leave it
    EXPECT_EQ(platform::copyAttributeValue(e, c.attribute, value), c.code) << c.attribute;
    EXPECT_EQ(value.kind, c.kind) << c.attribute;
  }
  Value text, truth, element;
  platform::copyAttributeValue(e, "text", text);
  platform::copyAttributeValue(e, "truth", truth);
  platform::copyAttributeValue(e, "element", element);
  EXPECT_EQ(text.text, "Notes");
  EXPECT_TRUE(truth.truth);
  ASSERT_TRUE(element.element);
  // "other" is listed nowhere: it stands for an element that is gone.
  Value gone;
  EXPECT_EQ(platform::copyAttributeValue(element.element, "text", gone), kErrorInvalidElement);
}

TEST(Elements, VanishedAndUnlistedElementsFailEveryCall) {
  Scene s;
  s.app(100, "Listed");
  s.load();
  struct Case {
    const char* what;
    Element element;
    Code code;
    Code pidCode;  // the pid query is local: an application element knows its pid
    Pid pid;
  };
  Case cases[] = {
      {"gone element", recorded::elementWithId("gone"), kErrorInvalidElement, kErrorInvalidElement, 42},
      {"unlisted application", platform::createApplication(200), kErrorCannotComplete, kSuccess, 200},
      {"unlisted system-wide", platform::createSystemWide(), kErrorCannotComplete, kErrorFailure, 42},
  };
  for (auto& c : cases) {
    Element found;
    Value value;
    bool settable = false;
    Pid pid = 42;
    EXPECT_EQ(platform::copyElementAtPosition(c.element, 1, 1, {}, found), c.code) << c.what;
    EXPECT_EQ(platform::copyAttributeValue(c.element, "AXRole", value), c.code) << c.what;
    EXPECT_EQ(platform::isAttributeSettable(c.element, "AXValue", settable), c.code) << c.what;
    EXPECT_EQ(platform::setAttributeValue(c.element, "AXValue", true), c.code) << c.what;
    EXPECT_EQ(platform::getPid(c.element, pid), c.pidCode) << c.what;
    EXPECT_EQ(pid, c.pid) << c.what;
    EXPECT_FALSE(found) << c.what;
    EXPECT_EQ(platform::setMessagingTimeout(c.element, 0.5f), kSuccess) << c.what;  // local
  }
}

TEST(Elements, PidSettableAndSet) {
  Scene s;
  s.element("field", {{"AXValue", "draft"}, {"AXManualAccessibility", false}})
      .pid(733)
      .settable("AXValue", true)
      .settable("AXTitle", false)
      .settableFails("AXRole", kErrorCannotComplete)
      .acceptsSet("AXManualAccessibility")
      .refusesSet("AXEnhancedUserInterface", kErrorIllegalArgument);
  s.element("nopid");
  s.load();
  Element field = recorded::elementWithId("field");
  Pid pid = 0;
  EXPECT_EQ(platform::getPid(field, pid), kSuccess);
  EXPECT_EQ(pid, 733);
  pid = 5;
  EXPECT_NE(platform::getPid(recorded::elementWithId("nopid"), pid), kSuccess);
  EXPECT_EQ(pid, 5);

  struct SettableCase {
    const char* attribute;
    Code code;
    bool settable;
  };
  const SettableCase settables[] = {
      {"AXValue", kSuccess, true},
      {"AXTitle", kSuccess, false},
      {"AXRole", kErrorCannotComplete, false},
      {"AXUnlisted", kSuccess, false},
  };
  for (const auto& c : settables) {
    bool settable = !c.settable;
    EXPECT_EQ(platform::isAttributeSettable(field, c.attribute, settable), c.code) << c.attribute;
    EXPECT_EQ(settable, c.settable) << c.attribute;
  }

  EXPECT_EQ(platform::setAttributeValue(field, "AXEnhancedUserInterface", true), kErrorIllegalArgument);
  EXPECT_NE(platform::setAttributeValue(field, "AXValue", true), kSuccess);  // no "set" entry
  Value value;
  ASSERT_EQ(platform::copyAttributeValue(field, "AXValue", value), kSuccess);
  EXPECT_EQ(value.text, "draft");
  EXPECT_NE(platform::copyAttributeValue(field, "AXEnhancedUserInterface", value), kSuccess);

  for (bool truth : {true, false}) {
    EXPECT_EQ(platform::setAttributeValue(field, "AXManualAccessibility", truth), kSuccess);
    Value after;
    ASSERT_EQ(platform::copyAttributeValue(field, "AXManualAccessibility", after), kSuccess);
    EXPECT_EQ(after.kind, Value::Kind::truth);
    EXPECT_EQ(after.truth, truth);
  }
}

// ---- position queries ----

TEST(Hits, FirstContainingRuleWinsWithWindowEdges) {
  Scene s;
  s.element("app:1")
      .hit({10, 20, 100, 50}, "inner")
      .hitError({0, 0, 200, 100}, kErrorCannotComplete)
      .hitEmpty({200, 0, 10, 10});
  s.load();
  struct Case {
    float x, y;
    Code code;
    const char* found;  // null: the slot stays empty
  };
  const Case cases[] = {
      {10, 20, kSuccess, "inner"},           // left and top edges are in
      {109.5f, 69.5f, kSuccess, "inner"},
      {110, 20, kErrorCannotComplete, nullptr},  // right edge is out: the next rule
      {10, 70, kErrorCannotComplete, nullptr},   // bottom edge is out
      {9.99f, 20, kErrorCannotComplete, nullptr},
      {205, 5, kSuccess, nullptr},           // empty slot with success
      {500, 500, kErrorNoValue, nullptr},    // no rule
      {-1, -1, kErrorNoValue, nullptr},
  };
  Element app = platform::createApplication(1);
  for (const auto& c : cases) {
    Element found = recorded::elementWithId("marker");
    const bool success = c.code == kSuccess;
    EXPECT_EQ(platform::copyElementAtPosition(app, c.x, c.y, {}, found), c.code) << c.x << "," << c.y;
    if (success) {
      ASSERT_EQ(bool(found), c.found != nullptr) << c.x << "," << c.y;
      if (c.found) {
        Pid ignored = 0;
        platform::getPid(found, ignored);
        EXPECT_EQ(recorded::calls().back().element, c.found);
      }
    } else {
      ASSERT_TRUE(found);  // untouched on failure
      Pid ignored = 0;
      platform::getPid(found, ignored);
      EXPECT_EQ(recorded::calls().back().element, "marker");
    }
  }
  EXPECT_EQ(recorded::calls()[1].x, 10.0);  // after the create call
}

TEST(Hits, PageHitsAfterTheDelay) {
  Scene s;
  s.element("app:733")
      .hit({0, 0, 100, 100}, "chrome")
      .pageHit({0, 0, 100, 100}, "page")
      .pageDelay(2)
      .acceptsSet("AXManualAccessibility")
      .acceptsSet("AXEnhancedUserInterface");
  s.element("app:734").hit({0, 0, 100, 100}, "chrome").acceptsSet("AXManualAccessibility");  // no pageHits
  s.load();

  auto lookup = [](Pid pid) {
    Element app = platform::createApplication(pid);  // a fresh handle each time: state is per id
    Element found;
    platform::copyElementAtPosition(app, 5, 5, {}, found);
    Pid ignored = 0;
    platform::getPid(found, ignored);
    return recorded::calls().back().element;
  };
  EXPECT_EQ(lookup(733), "chrome");
  EXPECT_EQ(lookup(733), "chrome");  // nothing set yet, nothing counts
  ASSERT_EQ(platform::setAttributeValue(platform::createApplication(733), "AXManualAccessibility", true), kSuccess);
  EXPECT_EQ(lookup(733), "chrome");
  EXPECT_EQ(lookup(733), "chrome");
  EXPECT_EQ(lookup(733), "page");  // the (pageDelay+1)-th query after the set
  EXPECT_EQ(lookup(733), "page");
  ASSERT_EQ(platform::setAttributeValue(platform::createApplication(733), "AXManualAccessibility", false), kSuccess);
  EXPECT_EQ(lookup(733), "chrome");
  ASSERT_EQ(platform::setAttributeValue(platform::createApplication(733), "AXEnhancedUserInterface", true), kSuccess);
  EXPECT_EQ(lookup(733), "chrome");  // counting starts afresh
  EXPECT_EQ(lookup(733), "chrome");
  EXPECT_EQ(lookup(733), "page");

  ASSERT_EQ(platform::setAttributeValue(platform::createApplication(734), "AXManualAccessibility", true), kSuccess);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lookup(734), "chrome");

  // Loading again starts the page state afresh.
  s.load();
  EXPECT_EQ(lookup(733), "chrome");
  EXPECT_EQ(recorded::liveReferences(), 0);
}

// ---- time ----

// How long one call on a hung element waits; each in a request of its own,
// so that no earlier timeout holds the application back.
std::int64_t waitOf(const Element& element) {
  clearUnanswering();
  const std::int64_t before = recorded::virtualMicroseconds();
  Value value;
  EXPECT_EQ(platform::copyAttributeValue(element, "AXRole", value), kErrorCannotComplete);
  return recorded::virtualMicroseconds() - before;
}

// Apple's rule (AXUIElementSetMessagingTimeout): on the system-wide element
// the timeout of the whole process, 0 resetting it to the default; on any
// other element that handle's alone, 0 meaning the process's; elements that
// calls hand back have none of their own.
TEST(Time, MessagingTimeoutsFollowThePlatformRule) {
  Scene s;
  s.element("app:9", {{"AXRole", "AXApplication"}}).hang().pid(9);
  s.element("found").hang().pid(9);
  s.load();
  EXPECT_EQ(recorded::virtualMicroseconds(), 0);
  Element app = platform::createApplication(9);
  EXPECT_EQ(waitOf(app), 6'000'000);  // the platform default
  EXPECT_EQ(platform::setMessagingTimeout(app, 0.5f), kSuccess);
  EXPECT_EQ(waitOf(app), 500'000);
  EXPECT_EQ(waitOf(platform::createApplication(9)), 6'000'000);  // the handle's, not the element's
  EXPECT_EQ(waitOf(recorded::elementWithId("found")), 6'000'000);

  const Element systemWide = platform::createSystemWide();
  EXPECT_EQ(platform::setMessagingTimeout(systemWide, 2.0f), kSuccess);
  EXPECT_EQ(waitOf(platform::createApplication(9)), 2'000'000);
  EXPECT_EQ(waitOf(recorded::elementWithId("found")), 2'000'000);  // handed back: the process's
  EXPECT_EQ(waitOf(app), 500'000);                                 // its own still holds
  EXPECT_EQ(platform::setMessagingTimeout(app, 0.0f), kSuccess);
  EXPECT_EQ(waitOf(app), 2'000'000);  // 0: the process's again
  EXPECT_EQ(platform::setMessagingTimeout(systemWide, 0.0f), kSuccess);
  EXPECT_EQ(waitOf(app), 6'000'000);  // 0 on the system-wide element: the default again

  // The pid is local: a hung application answers it at once.
  Pid pid = 0;
  const std::int64_t before = recorded::virtualMicroseconds();
  EXPECT_EQ(platform::getPid(app, pid), kSuccess);
  EXPECT_EQ(pid, 9);
  EXPECT_EQ(recorded::virtualMicroseconds(), before);

  EXPECT_EQ(platform::setMessagingTimeout(app, -1.0f), kErrorIllegalArgument);
  EXPECT_EQ(platform::setMessagingTimeout(systemWide, -1.0f), kErrorIllegalArgument);
}

TEST(Time, SleepsAdvanceTheVirtualClock) {
  Scene s;
  s.load();
  platform::sleepMicroseconds(200000);
  EXPECT_EQ(recorded::virtualMicroseconds(), 200'000);
  EXPECT_EQ(recorded::calls().back().op, "usleep");
  EXPECT_EQ(recorded::calls().back().microseconds, 200000);
}

// After a call into an application has run into its timeout, every call
// into that application fails at once until the next request; other
// applications, and quick failures, hold nothing back.
TEST(Time, AnApplicationThatTimedOutIsNotAskedAgainInTheRequest) {
  Scene s;
  s.element("app:9").hang();
  s.element("found", {{"AXRole", "AXButton"}}).pid(9);
  s.element("other").hang().pid(10);
  s.element("listed", {{"AXRole", "AXButton"}}).pid(200);
  s.load();
  const Element systemWide = platform::createSystemWide();
  platform::setMessagingTimeout(systemWide, 0.5f);
  clearUnanswering();
  Value value;
  EXPECT_EQ(platform::copyAttributeValue(platform::createApplication(9), "AXRole", value), kErrorCannotComplete);
  EXPECT_EQ(recorded::virtualMicroseconds(), 500'000);
  // Even an element of it that would answer: the application is not asked.
  const Element found = recorded::elementWithId("found");
  Element none;
  bool settable = false;
  EXPECT_EQ(platform::copyAttributeValue(found, "AXRole", value), kErrorCannotComplete);
  EXPECT_EQ(platform::copyElementAtPosition(found, 1, 1, {}, none), kErrorCannotComplete);
  EXPECT_EQ(platform::isAttributeSettable(found, "AXValue", settable), kErrorCannotComplete);
  EXPECT_EQ(platform::setAttributeValue(found, "AXValue", true), kErrorCannotComplete);
  EXPECT_EQ(recorded::virtualMicroseconds(), 500'000);
  EXPECT_FALSE(recorded::calls().back().microseconds.has_value());
  // Another application still waits once.
  EXPECT_EQ(platform::copyAttributeValue(recorded::elementWithId("other"), "AXRole", value), kErrorCannotComplete);
  EXPECT_EQ(recorded::virtualMicroseconds(), 1'000'000);
  // A quick failure (an application that is gone) holds nothing back.
  EXPECT_EQ(platform::copyAttributeValue(platform::createApplication(200), "AXRole", value), kErrorCannotComplete);
  EXPECT_EQ(platform::copyAttributeValue(recorded::elementWithId("listed"), "AXRole", value), kSuccess);

  clearUnanswering();
  EXPECT_EQ(platform::copyAttributeValue(found, "AXRole", value), kSuccess);
  EXPECT_EQ(value.text, "AXButton");
}

// ---- references ----

TEST(References, EveryHandedOutReferenceIsCounted) {
  Scene s;
  s.element("app:1", {{"AXFocusedUIElement", ref("child")}}).hit({0, 0, 10, 10}, "child");
  s.load();
  EXPECT_EQ(recorded::liveReferences(), 0);
  {
    Element app = platform::createApplication(1);
    Element wide = platform::createSystemWide();
    Element again = app.copy();
    Element found;
    platform::copyElementAtPosition(app, 1, 1, {}, found);
    Value value;
    platform::copyAttributeValue(app, "AXFocusedUIElement", value);
    Element direct = recorded::elementWithId("child");
    EXPECT_EQ(recorded::liveReferences(), 6);
    again.reset();
    found.reset();
    EXPECT_EQ(recorded::liveReferences(), 4);
  }
  EXPECT_EQ(recorded::liveReferences(), 0);
}

// ---- window list ----

// The recorded list holds Core Graphics' dictionaries, read into window
// entries: the five keys the window rules read, whole numbers only for the
// window number and pid, and nothing for a list that is no array of
// dictionaries.
TEST(WindowList, JsonBecomesEntries) {
  Scene s;
  s.raw()["windows"] = testing::Json::parse(R"([
      {"kCGWindowNumber": 7, "kCGWindowAlpha": 0.5, "big": 18446744073709551615,
       "kCGWindowOwnerName": "Dock", "kCGWindowOwnerPID": 9.0, "flag": true, "none": null, "list": [1, "a"],
       "kCGWindowBounds": {"X": 0, "Y": 25.5, "Width": 100, "Height": 50}},
      {"kCGWindowNumber": 2.5, "kCGWindowOwnerPID": 4294967296, "kCGWindowOwnerName": 5,
       "kCGWindowBounds": "0,0,1,1"},
      {"kCGWindowNumber": 18446744073709551615, "kCGWindowOwnerPID": "9", "kCGWindowAlpha": "0"}])");
  s.load();
  auto list = platform::copyWindowList(kWindowListOptions, 0);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  const WindowEntry& w = (*list)[0];
  EXPECT_EQ(w.number, 7);
  EXPECT_EQ(w.alpha, 0.5);
  EXPECT_EQ(w.owner, 9);
  EXPECT_EQ(w.ownerName, "Dock");
  ASSERT_TRUE(w.bounds);
  EXPECT_EQ(w.bounds->y, 25.5);
  EXPECT_EQ(w.bounds->height, 50);
  for (std::size_t i : {1u, 2u}) {
    const WindowEntry& odd = (*list)[i];
    EXPECT_EQ(odd.number, 0) << i;
    EXPECT_EQ(odd.owner, 0) << i;
    EXPECT_FALSE(odd.ownerName) << i;
    EXPECT_FALSE(odd.bounds) << i;
    EXPECT_FALSE(odd.alpha) << i;
  }
  EXPECT_EQ(recorded::calls().back().options, kWindowListOptions);

  for (const char* windows : {R"({})", R"({"windows": null})", R"({"windows": 5})",
                              R"({"windows": [{"kCGWindowNumber": 1}, "not a dictionary"]})"}) {
    std::string problem;
    ASSERT_TRUE(recorded::loadText(windows, "", problem)) << problem;
    EXPECT_FALSE(platform::copyWindowList(kWindowListOptions, 0)) << windows;
  }
}

TEST(WindowList, RectFromDictionary) {
  struct Case {
    const char* json;
    bool rect;
  };
  const Case cases[] = {
      {R"({"X": 1, "Y": 2.5, "Width": 3, "Height": 4})", true},
      {R"({"Height": 4, "Width": 3, "Y": 2.5, "X": 1, "Extra": "x"})", true},
      {R"({"X": 1, "Y": 2, "Width": -3, "Height": 4})", true},
      {R"({"X": 1, "Y": 2, "Width": 3})", false},
      {R"({"X": "1", "Y": 2, "Width": 3, "Height": 4})", false},
      {R"({"X": true, "Y": 2, "Width": 3, "Height": 4})", false},
      {R"({"X": null, "Y": 2, "Width": 3, "Height": 4})", false},
      {R"([1, 2, 3, 4])", false},
      {R"("0,0,1,1")", false},
  };
  const auto boundsOf = [](const std::string& bounds) {
    std::string problem;
    EXPECT_TRUE(recorded::loadText(R"({"windows": [{"kCGWindowBounds": )" + bounds + "}]}", "", problem))
        << problem;
    const auto list = platform::copyWindowList(kWindowListOptions, 0);
    return list && list->size() == 1 ? (*list)[0].bounds : std::nullopt;
  };
  for (const auto& c : cases) EXPECT_EQ(bool(boundsOf(c.json)), c.rect) << c.json;
  const auto rect = boundsOf(R"({"X": 1, "Y": 2.5, "Width": 3, "Height": 4})");
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->x, 1);
  EXPECT_EQ(rect->y, 2.5);
  EXPECT_EQ(rect->width, 3);
  EXPECT_EQ(rect->height, 4);
}

// ---- record and trace ----

TEST(Trace, OneLinePerCallWithoutValuesRead) {
  Scene s;
  s.app(501, "Scribe");
  s.element("app:501").acceptsSet("AXManualAccessibility").hit({0, 0, 10, 10}, "secret");
  s.element("secret", {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", "hunter2"}});
  s.window(1, 501, {0, 0, 10, 10}, "Scribe");
  s.load();
  TempDir dir;
  const auto path = dir.path + "/trace.jsonl";
  std::FILE* trace = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(trace);
  recorded::setTrace(trace);
  {
    platform::isProcessTrusted();
    platform::copyWindowList(kWindowListOptions, 0);
    Element app = platform::createApplication(501);
    platform::setMessagingTimeout(app, 0.5f);
    Element found;
    platform::copyElementAtPosition(app, 5, 5, {}, found);
    Value value;
    platform::copyAttributeValue(found, "AXValue", value);
    EXPECT_EQ(value.text, "hunter2");
    bool settable = false;
    platform::isAttributeSettable(found, "AXValue", settable);
    platform::setAttributeValue(app, "AXManualAccessibility", true);
    Pid pid = 0;
    platform::getPid(found, pid);
    platform::runningApplication(501);
    platform::sleepMicroseconds(200000);
  }
  recorded::setTrace(nullptr);
  std::fclose(trace);

  const auto text = readAll(path);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("Scribe"), std::string::npos);  // names read from the registry stay out too
  const auto lines = linesOf(text);
  const auto& calls = recorded::calls();
  ASSERT_EQ(lines.size(), calls.size());
  const char* ops[] = {"AXIsProcessTrusted", "CGWindowListCopyWindowInfo", "AXUIElementCreateApplication", "AXUIElementSetMessagingTimeout",
                       "AXUIElementCopyElementAtPosition", "AXUIElementCopyAttributeValue",
                       "AXUIElementIsAttributeSettable", "AXUIElementSetAttributeValue", "AXUIElementGetPid",
                       "NSRunningApplication", "usleep"};
  ASSERT_EQ(lines.size(), std::size(ops));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto line = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(line["op"], ops[i]);
    EXPECT_EQ(calls[i].op, ops[i]);
    EXPECT_EQ(recorded::countCalls(ops[i]), 1u);
  }
  auto set = nlohmann::json::parse(lines[7]);
  EXPECT_EQ(set["element"], "app:501");
  EXPECT_EQ(set["attribute"], "AXManualAccessibility");
  EXPECT_EQ(set["value"], true);
  EXPECT_EQ(set["code"], 0);
  EXPECT_EQ(nlohmann::json::parse(lines[2])["pid"], 501);
  EXPECT_EQ(nlohmann::json::parse(lines[10])["microseconds"], 200000);
  EXPECT_EQ(nlohmann::json::parse(lines[5])["element"], "secret");

  recorded::clearCalls();
  EXPECT_TRUE(recorded::calls().empty());
  EXPECT_EQ(recorded::countCalls("usleep"), 0u);
}

TEST(Threads, ConcurrentCallsKeepCountsStraight) {
  Scene s;
  s.element("app:1", {{"AXRole", "AXApplication"}}).acceptsSet("AXManualAccessibility").hit({0, 0, 9, 9}, "x");
  s.load();
  std::atomic<bool> go{false};
  auto work = [&go](bool sets) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      Element app = platform::createApplication(1);
      if (sets) {
        platform::setAttributeValue(app, "AXManualAccessibility", i % 2 == 0);
      } else {
        Element found;
        platform::copyElementAtPosition(app, 1, 1, {}, found);
        Value value;
        platform::copyAttributeValue(app, "AXRole", value);
      }
    }
  };
  std::thread a(work, true), b(work, false);
  go = true;
  a.join();
  b.join();
  EXPECT_EQ(recorded::liveReferences(), 0);
  EXPECT_EQ(recorded::countCalls("AXUIElementCreateApplication"), 4000u);
  EXPECT_EQ(recorded::calls().size(), 10000u);
}

// ---- hitname-replay ----

struct Run {
  int status;
  std::string out, err;
};

Run replay(const std::string& arguments, const std::string& input = "") {
  TempDir dir;
  const auto in = dir.write("in.txt", input);
  const std::string command = std::string("'") + HITNAME_REPLAY + "' " + arguments + " <'" + in + "' >'" +
                              dir.path + "/out.txt' 2>'" + dir.path + "/err.txt'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(dir.path + "/out.txt"), readAll(dir.path + "/err.txt")};
}

TEST(Replay, BrokenDesktopsAndUsageExitTwoWithOneLine) {
  TempDir dir;
  const auto broken = dir.write("broken.json", R"({"elements": {"app:100": {"attributes": {"AXTitle": {"x": 1}}}}})");
  const auto notJson = dir.write("bad.json", "{\"apps\": ");
  struct Case {
    std::string arguments, message;
  };
  const Case cases[] = {
      {"'" + broken + "'", "hitname-replay: " + broken + ": elements[\"app:100\"].attributes[\"AXTitle\"]: expected"},
      {"'" + notJson + "'", "hitname-replay: " + notJson + ": not valid JSON"},
      {"'" + dir.path + "/missing.json'", "hitname-replay: " + dir.path + "/missing.json: cannot be read"},
      {"", "usage: hitname-replay"},
      {"--trace", "usage: hitname-replay"},
      {"--verbose '" + broken + "'", "usage: hitname-replay"},
      {"a.json b.json", "usage: hitname-replay"},
  };
  for (const auto& c : cases) {
    const auto run = replay(c.arguments, "1 5 5 0\n");
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.arguments << "\n  gave: " << run.err;
    EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
  }
}

TEST(Replay, ServesAndTracesToAPrivateFile) {
  TempDir dir;
  Scene s;
  s.trusted(false);
  const auto desktop = dir.write("desktop.json", s.json());
  const auto tracePath = dir.path + "/trace.jsonl";
  const auto run = replay("--trace '" + tracePath + "' '" + desktop + "'", "1 5 5 0\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "{\"id\":1,\"target\":null}\n");
  struct stat info {};
  ASSERT_EQ(::stat(tracePath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto lines = linesOf(readAll(tracePath));
  ASSERT_EQ(lines.size(), 3u);
  // Start-up sets the process's messaging timeout; the request asks for trust.
  EXPECT_EQ(nlohmann::json::parse(lines[0])["op"], "AXUIElementCreateSystemWide");
  EXPECT_EQ(nlohmann::json::parse(lines[1])["op"], "AXUIElementSetMessagingTimeout");
  EXPECT_EQ(nlohmann::json::parse(lines[2])["op"], "AXIsProcessTrusted");
}

TEST(Replay, ExampleDesktopAnswersEveryWellFormedRequest) {
  TempDir dir;
  const std::string examples = std::string(HITNAME_SOURCE_DIR) + "/examples/";
  const auto tracePath = dir.path + "/trace.jsonl";
  const auto run = replay("--trace '" + tracePath + "' '" + examples + "desktop.json'",
                          readAll(examples + "requests.txt"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const auto requests = linesOf(readAll(examples + "requests.txt"));
  EXPECT_EQ(linesOf(run.out).size(), requests.size() - 1);  // one malformed line
  for (const auto& text : {run.out, readAll(tracePath)}) {
    EXPECT_EQ(text.find("correct horse"), std::string::npos);
    EXPECT_EQ(text.find("Quarterly review"), std::string::npos);
  }
}

}  // namespace
}  // namespace hitname
