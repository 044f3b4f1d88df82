// The window-ordered hit test through the recorded desktop: the walk over
// the window list, and the wait for web content after a switch-on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "access/platform.h"
#include "access/plist.h"
#include "access/window_plist.h"
#include "hittest/hittest.h"
#include "pages/pages.h"
#include "recorded.h"

namespace {

using nlohmann::json;
namespace recorded = hitname::recorded;

// Marks a key to be left out of a record, which is different from null, since null would be
// written as a value. The builders must test for it with is_discarded(), because load() turns the
// desktop into text and a discarded value has no valid JSON form.
const json kOmit = json(json::value_t::discarded);
// Default window area. It contains the point (50, 50) that most cases ask about, so a window built
// without explicit bounds is always under that point.
const json kScreen = {{"X", 0}, {"Y", 0}, {"Width", 1000}, {"Height", 1000}};

// Passing kOmit drops a key, while any other JSON value is stored as it is, even one of the wrong
// type. That lets a case give an owner pid as the text "612" or an alpha as the text "0".
json window(json number, json pid, json bounds = kScreen, json alpha = 1.0, json name = "App") {
  json record = json::object();
  if (!number.is_discarded()) record["kCGWindowNumber"] = number;
  if (!alpha.is_discarded()) record["kCGWindowAlpha"] = alpha;
  if (!bounds.is_discarded()) record["kCGWindowBounds"] = bounds;
  if (!pid.is_discarded()) record["kCGWindowOwnerPID"] = pid;
  if (!name.is_discarded()) record["kCGWindowOwnerName"] = name;
  return record;
}

json bounds(double x, double y, double width, double height) {
  return {{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}};
}

// An element that names itself in AXTitle, so tests can tell which came back.
json node(json pid, json role = "AXButton", json parent = kOmit) {
  json attributes = {{"AXRole", role}};
  // The parent is wrapped as {"element": id} so that it stands for a reference to another entry in
  // "elements", not for a plain string as AXTitle does.
  if (!parent.is_discarded()) attributes["AXParent"] = {{"element", parent}};
  json element = {{"attributes", attributes}};
  if (!pid.is_discarded()) element["pid"] = pid;
  return element;
}

// The rectangle reaches 1e9 so that it also covers the y of 16777217 used in the float test, not
// just points on the 1000 by 1000 screen.
json hitsAll(const std::string& element) {
  return json::array({{{"rect", {0, 0, 1e9, 1e9}}, {"element", element}}});
}

// Works on its own copy and returns it. Entries without "attributes", such as the "app:..." ones,
// are left alone, so only real nodes get their id as a title.
json withTitles(json elements) {
  for (auto& [id, element] : elements.items())
    if (element.contains("attributes")) element["attributes"]["AXTitle"] = id;
  return elements;
}

// Puts the desktop through the text loader, then empties the call log so that later counts start
// at zero. ASSERT_TRUE needs a void function and leaves only this helper, not the test that called
// it.
void load(const json& desktop) {
  std::string error;
  ASSERT_TRUE(recorded::loadText(desktop.dump(), HITNAME_SOURCE_DIR "/examples", error)) << error;
  recorded::clearCalls();
}

// Which element came back: its AXTitle, read after the calls were checked.
std::string titleOf(const hitname::Element& element) {
  // The attribute read is itself a platform call and can enter the log, so call counts and orders
  // have to be checked first. The "?" for a failed read matches no title used in these tests.
  hitname::Value value;
  if (hitname::platform::copyAttributeValue(element, "AXTitle", value) != hitname::kSuccess)
    return "?";
  return value.text;
}

// Every element the walk created, in order.
std::vector<std::string> created() {
  std::vector<std::string> ids;
  for (const auto& call : recorded::calls())
    if (call.op == "AXUIElementCreateApplication" || call.op == "AXUIElementCreateSystemWide")
      ids.push_back(call.element);
  return ids;
}

// Each created element gets its 0.5 s timeout before any other call on it.
void expectTimeoutsRightAfterCreation() {
  const auto& calls = recorded::calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op != "AXUIElementCreateApplication" && calls[i].op != "AXUIElementCreateSystemWide")
      continue;
    // A creation that is the last logged call has no successor, so this stops before calls[i + 1]
    // would read past the end.
    ASSERT_LT(i + 1, calls.size());
    EXPECT_EQ(calls[i + 1].op, "AXUIElementSetMessagingTimeout");
    EXPECT_EQ(calls[i + 1].element, calls[i].element);
    EXPECT_EQ(calls[i + 1].seconds, 0.5);
  }
}

class HitTest : public ::testing::Test {
 protected:
  // The page state, such as asked and turnedOn, lives at namespace scope in hitname and would
  // outlast a test. Resetting before and after keeps each test independent of the order they run
  // in.
  void SetUp() override { hitname::resetPages(); }
  void TearDown() override { hitname::resetPages(); }
};

// Answers for the walk: which element each application gives at any point.
json walkElements() {
  // Each application entry stands for one outcome at (50, 50). 400 hangs, 600 reports that nothing
  // is there, 650 only answers inside a 1 by 1 corner and so fails, 700 gives an element whose pid
  // can't be read, and 500 returns an element that belongs to 612. There are no entries for app:0
  // or app:300, so asking those fails and the walk moves on.
  return withTitles({
      {"app:100", {{"pid", 100}, {"hits", hitsAll("n")}}},
      {"app:200", {{"pid", 200}, {"hits", hitsAll("m")}}},
      {"app:612", {{"pid", 612}, {"hits", hitsAll("own")}}},
      {"app:400", {{"pid", 400}, {"hang", true}, {"hits", hitsAll("m")}}},
      {"app:500", {{"pid", 500}, {"hits", hitsAll("ownInside")}}},
      {"app:600", {{"pid", 600}, {"hits", json::array({{{"rect", {0, 0, 100000, 100000}}, {"empty", true}}})}}},
      {"app:650", {{"pid", 650}, {"hits", json::array({{{"rect", {0, 0, 1, 1}}, {"element", "m"}}})}}},
      {"app:700", {{"pid", 700}, {"hits", hitsAll("noPid")}}},
      {"systemwide", {{"hits", hitsAll("menu")}}},
      {"n", node(100)},
      {"m", node(200)},
      {"own", node(612)},
      {"ownInside", node(612)},
      {"menu", node(300, "AXMenuBarItem")},
      {"noPid", node(kOmit)},
  });
}

// The cases fill this by position, so the order of the members must stay as it is. Trailing
// members may be left out and then take their defaults.
struct WalkCase {
  const char* name;
  json windows;
  double x = 50, y = 50;
  // The parent's pid, compared with a window's owner. An owner that is missing, text or out of
  // range counts as 0, so with ownPid 0 such a window ends the walk, while with 612 it leads to a
  // failed query of app:0.
  hitname::Pid ownPid = 612;
  // Window numbers to pass over. A missing or fractional number counts as 0, so {0} skips both,
  // while 5.0 counts as 5 and is skipped by {5}.
  std::set<std::int64_t> skip;
  std::string found;  // title of the element, empty for absent
  hitname::Pid pid = 0;
  // Ids in the order they were asked. An empty list means the walk ended without asking any
  // application.
  std::vector<std::string> created;
  std::int64_t waited = 0;  // virtual microseconds spent on hung calls
};

TEST_F(HitTest, WalksTheWindowListFrontToBack) {
  // Sits behind the window under test and answers "n". A result of "n" therefore shows that the
  // front window was passed over, while no result shows that the walk stopped there.
  const json behind = window(2, 100);
  // Equals 4294967908, whose low 32 bits are 612. If the pid were simply cut to 32 bits it would
  // look like the parent and end the walk; the case expects it to count as 0 instead.
  const std::int64_t outOfRangeParent = (std::int64_t{1} << 32) + 612;
  // An entry that is no dictionary voids the entire list, even with a good window before it. Alpha
  // hides a window up to and including 0.01, and 0.011 is visible. For x = 50, bounds of 0 to 50
  // miss because the right edge is outside, while a width of -60 from 100 spans 40 to 100 and
  // hits. A window or element of the parent ends the walk with no result, unless the window is in
  // skip. The name "Window Server" must match in case to be sent to the system-wide element.
  const std::vector<WalkCase> cases = {
      {"empty list", json::array(), 50, 50, 612, {}, "", 0, {}},
      {"no list", nullptr, 50, 50, 612, {}, "", 0, {}},
      {"list of another shape", json::object(), 50, 50, 612, {}, "", 0, {}},
      {"an entry that is no dictionary", {window(1, 100), 5}, 50, 50, 612, {}, "", 0, {}},
      {"point in no window", {window(1, 100, bounds(0, 0, 10, 10))}, 50, 50, 612, {}, "", 0, {}},
      {"frontmost answers", {window(1, 200), behind}, 50, 50, 612, {}, "m", 200, {"app:200"}},
      {"skipped window of the parent", {window(1, 612), behind}, 50, 50, 612, {1}, "n", 100, {"app:100"}},
      {"alpha 0.01 is invisible", {window(1, 200, kScreen, 0.01), behind}, 50, 50, 612, {}, "n", 100, {"app:100"}},
      {"alpha 0 as an integer", {window(1, 200, kScreen, 0), behind}, 50, 50, 612, {}, "n", 100, {"app:100"}},
      {"alpha 0.011 is visible", {window(1, 200, kScreen, 0.011), behind}, 50, 50, 612, {}, "m", 200, {"app:200"}},
      {"missing alpha is visible", {window(1, 200, kScreen, kOmit), behind}, 50, 50, 612, {}, "m", 200, {"app:200"}},
      {"alpha as text is visible", {window(1, 200, kScreen, "0"), behind}, 50, 50, 612, {}, "m", 200, {"app:200"}},
      {"missing bounds", {window(1, 200, kOmit), behind}, 50, 50, 612, {}, "n", 100, {"app:100"}},
      {"bounds without a width", {window(1, 200, {{"X", 0}, {"Y", 0}, {"Height", 9}}), behind}, 50, 50, 612, {}, "n", 100, {"app:100"}},
      {"bounds as text", {window(1, 200, "0 0 1000 1000"), behind}, 50, 50, 612, {}, "n", 100, {"app:100"}},
      {"right edge is outside", {window(1, 200, bounds(0, 0, 50, 100)), behind}, 50, 50, 612, {}, "n", 100, {"app:100"}},
      {"left and top edges are inside", {window(1, 200, bounds(50, 50, 10, 10)), behind}, 50, 50, 612, {}, "m", 200, {"app:200"}},
      {"negative width", {window(1, 200, bounds(100, 0, -60, 100)), behind}, 50, 50, 612, {}, "m", 200, {"app:200"}},
      {"the parent's window in front", {window(1, 612), behind}, 50, 50, 612, {}, "", 0, {}},
      {"the parent's element in another window", {window(1, 500), behind}, 50, 50, 612, {}, "", 0, {"app:500"}},
      {"window server", {window(1, 300, kScreen, 1.0, "Window Server"), behind}, 50, 50, 612, {}, "menu", 300, {"systemwide"}},
      {"window server in another case", {window(1, 300, kScreen, 1.0, "window server"), behind}, 50, 50, 612, {}, "n", 100, {"app:300", "app:100"}},
      {"hung application", {window(1, 400), behind}, 50, 50, 612, {}, "n", 100, {"app:400", "app:100"}, 500000},
      {"no element at the point", {window(1, 600), behind}, 50, 50, 612, {}, "n", 100, {"app:600", "app:100"}},
      {"failed position query", {window(1, 650), behind}, 50, 50, 612, {}, "n", 100, {"app:650", "app:100"}},
      {"pid query fails", {window(1, 700)}, 50, 50, 612, {}, "noPid", 0, {"app:700"}},
      {"missing number is 0 and skipped", {window(kOmit, 200), behind}, 50, 50, 612, {0}, "n", 100, {"app:100"}},
      {"missing number is examined", {window(kOmit, 200), behind}, 50, 50, 612, {}, "m", 200, {"app:200"}},
      {"integral real number", {window(5.0, 200), behind}, 50, 50, 612, {5}, "n", 100, {"app:100"}},
      {"fractional number is 0", {window(5.5, 200), behind}, 50, 50, 612, {0}, "n", 100, {"app:100"}},
      {"fractional number is not 5", {window(5.5, 200), behind}, 50, 50, 612, {5}, "m", 200, {"app:200"}},
      {"missing owner with parent pid 0", {window(1, kOmit), behind}, 50, 50, 0, {}, "", 0, {}},
      {"missing owner", {window(1, kOmit), behind}, 50, 50, 612, {}, "n", 100, {"app:0", "app:100"}},
      {"owner pid as text", {window(1, "612"), behind}, 50, 50, 612, {}, "n", 100, {"app:0", "app:100"}},
      {"owner pid out of range", {window(1, outOfRangeParent), behind}, 50, 50, 612, {}, "n", 100, {"app:0", "app:100"}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole loop, so each case has to clear the page state left by the one
    // before.
    hitname::resetPages();
    json desktop = {{"elements", walkElements()}};
    desktop["windows"] = c.windows;
    load(desktop);
    // The clock is compared as a difference, so time spent by earlier cases doesn't count. The
    // hung application should add 500000, which is its 0.5 s timeout, without any usleep.
    const std::int64_t clockBefore = recorded::virtualMicroseconds();

    auto hit = hitname::elementAt(c.x, c.y, c.ownPid, c.skip);

    EXPECT_EQ(recorded::countCalls("CGWindowListCopyWindowInfo"), 1u);
    EXPECT_EQ(created(), c.created);
    expectTimeoutsRightAfterCreation();
    EXPECT_EQ(recorded::countCalls("usleep"), 0u);
    EXPECT_EQ(recorded::virtualMicroseconds() - clockBefore, c.waited);
    ASSERT_EQ(hit.has_value(), !c.found.empty());
    if (hit) {
      EXPECT_EQ(titleOf(hit->element), c.found);
      EXPECT_EQ(hit->pid, c.pid);
      // The hit holds a reference to its element, so it must be released before the count of live
      // references can reach zero.
      hit.reset();
    }
    EXPECT_EQ(recorded::liveReferences(), 0);
  }
}

TEST_F(HitTest, AsksForTheWindowListOnScreenWithoutDesktop) {
  load({{"windows", json::array()}});
  EXPECT_FALSE(hitname::elementAt(1, 1, 612, {}));
  // Guards the indexing below, and also shows that an empty list leads to no further platform
  // call.
  ASSERT_EQ(recorded::calls().size(), 1u);
  // 17 is 1 for on-screen windows only plus 16 to exclude desktop elements, in the CGWindowList
  // options.
  EXPECT_EQ(recorded::calls()[0].options, 17);
  EXPECT_EQ(recorded::calls()[0].relativeToWindow, 0);
}

// The lookup comes before the switch-on, and the pid query after both.
TEST_F(HitTest, CallOrderOfOneHit) {
  load({{"elements", walkElements()}, {"windows", {window(1, 200)}}});
  auto hit = hitname::elementAt(50, 50, 612, {});
  ASSERT_TRUE(hit);
  std::vector<std::string> ops;
  for (const auto& call : recorded::calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<std::string>{
                     "CGWindowListCopyWindowInfo", "AXUIElementCreateApplication", "AXUIElementSetMessagingTimeout",
                     "AXUIElementCopyElementAtPosition", "NSRunningApplication",
                     "AXUIElementGetPid"}));
}

TEST_F(HitTest, WindowServerWindowsNeverSwitchPagesOn) {
  // Pid 800 is registered as a Chromium-like application, so going by the owner's pid could start
  // a switch-on. The window's name sends the query to the system-wide element instead, and asked
  // stays empty.
  json desktop = {{"elements", walkElements()},
                  {"windows", {window(1, 800, kScreen, 1.0, "Window Server")}},
                  {"apps", {{"800", {{"name", "Browsy"}, {"bundle", "chromium-like/Browsy.app"}}}}}};
  load(desktop);
  auto hit = hitname::elementAt(50, 50, 612, {});
  ASSERT_TRUE(hit);
  EXPECT_EQ(recorded::countCalls("NSRunningApplication"), 0u);
  EXPECT_TRUE(hitname::asked.empty());
}

// The bounds test keeps the 64-bit point while the position query gets the
// nearest 32-bit floats: 0.7 rounds down to a float just left of a window
// whose left edge is 0.7.
TEST_F(HitTest, PointNotRepresentableAsFloat) {
  const double x = 0.7, y = 16777217.0;  // 2^24 + 1 rounds to 2^24
  // Checks the premise of the test: if 0.7 didn't round down, the float would not fall outside the
  // window.
  ASSERT_LT(static_cast<double>(static_cast<float>(x)), x);
  // Both edges lie exactly on the 64-bit point, so rounding either coordinate before the bounds
  // test would miss window 1. Window 2 ends at 1000 and can't catch this y, so such a miss would
  // give no hit at all.
  json desktop = {{"elements", walkElements()},
                  {"windows", {window(1, 200, bounds(0.7, 16777217.0, 10, 10)), window(2, 100)}}};
  load(desktop);
  auto hit = hitname::elementAt(x, y, 612, {});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->pid, 200);
  std::vector<std::pair<double, double>> queries;
  for (const auto& call : recorded::calls())
    if (call.op == "AXUIElementCopyElementAtPosition") queries.emplace_back(*call.x, *call.y);
  EXPECT_EQ(queries, (std::vector<std::pair<double, double>>{
                         {static_cast<double>(static_cast<float>(x)), 16777216.0}}));
}

// The left and top edges belong to a rectangle and the right and bottom ones don't. A negative
// size is turned round first: origin 10 with size -10 covers 0 up to but not including 10. Zero
// sizes contain nothing, and neither do the cases with NaN or an infinite origin.
TEST(RectContainsPoint, FollowsTheWindowServerRule) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    hitname::Rect rect;
    double x, y;
    bool inside;
  } cases[] = {
      {{0, 0, 10, 10}, 0, 0, true},          {{0, 0, 10, 10}, 9.999, 9.999, true},
      {{0, 0, 10, 10}, 10, 5, false},        {{0, 0, 10, 10}, 5, 10, false},
      {{0, 0, 10, 10}, -0.001, 5, false},    {{10, 10, -10, -10}, 0, 0, true},
      {{10, 10, -10, -10}, 10, 5, false},    {{0, 0, 0, 10}, 0, 5, false},
      {{0, 0, 10, 0}, 5, 0, false},          {{inf, inf, 0, 0}, inf, inf, false},
      {{inf, 0, 10, 10}, inf, 5, false},     {{0, 0, nan, 10}, 5, 5, false},
      {{0, 0, 10, 10}, nan, 5, false},       {{-5, -5, 10, 10}, -5, -5, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hitname::rectContainsPoint(c.rect, c.x, c.y), c.inside)
        << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height << " @ "
        << c.x << "," << c.y;
}

hitname::Plist numberPlist(double value, bool integer) {
  hitname::Plist plist;
  plist.kind = integer ? hitname::Plist::Kind::integer : hitname::Plist::Kind::real;
  plist.integer = static_cast<std::int64_t>(value);
  plist.real = value;
  return plist;
}

hitname::Plist boundsPlist(const std::vector<std::pair<std::string, hitname::Plist>>& entries) {
  hitname::Plist plist;
  plist.kind = hitname::Plist::Kind::dictionary;
  for (const auto& [key, value] : entries) plist.dictionary.emplace_back(key, value);
  return plist;
}


// Bounds dictionaries as both readers of Core Graphics' list read them.
TEST(RectFromDictionary, ConvertsNumbersAndRefusesAnythingElse) {
  const hitname::Plist full = boundsPlist({{"X", numberPlist(10, true)},
                             {"Y", numberPlist(20.5, false)},
                             {"Width", numberPlist(300, false)},
                             {"Height", numberPlist(40, true)}});
  const std::optional<hitname::Rect> rect = hitname::rectFromDictionary(full);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->x, 10);
  EXPECT_EQ(rect->y, 20.5);
  EXPECT_EQ(rect->width, 300);
  EXPECT_EQ(rect->height, 40);

  hitname::Plist text;
  text.kind = hitname::Plist::Kind::text;
  text.text = "10";
  const hitname::Plist refused[] = {
      boundsPlist({{"X", numberPlist(1, true)}, {"Y", numberPlist(1, true)}, {"Width", numberPlist(1, true)}}),
      boundsPlist({{"X", text}, {"Y", numberPlist(1, true)}, {"Width", numberPlist(1, true)}, {"Height", numberPlist(1, true)}}),
      text,
      hitname::Plist{},
  };
  for (const hitname::Plist& plist : refused) EXPECT_FALSE(hitname::rectFromDictionary(plist));
  // A NaN size is a number: the rectangle is read, and holds no point.
  const auto nan = hitname::rectFromDictionary(boundsPlist({{"X", numberPlist(1, true)},
                                                       {"Y", numberPlist(1, true)},
                                                       {"Width", numberPlist(std::nan(""), false)},
                                                       {"Height", numberPlist(1, true)}}));
  ASSERT_TRUE(nan);
  EXPECT_FALSE(hitname::rectContainsPoint(*nan, 1, 1));
}


// What a recorder writes of an entry reads back as that entry.
TEST(WindowPlist, EntriesWrittenBackReadAlike) {
  hitname::WindowEntry full;
  full.number = 4711;
  full.bounds = hitname::Rect{-10, 25.5, 800, 600};
  full.alpha = 0.5;
  full.owner = 501;
  full.ownerName = "Quillpad";
  hitname::WindowEntry bare;
  bare.number = 7;
  for (const hitname::WindowEntry& entry : {full, bare}) {
    const hitname::WindowEntry read = hitname::windowEntryOf(hitname::plistOf(entry));
    EXPECT_EQ(read.number, entry.number);
    EXPECT_EQ(read.alpha, entry.alpha);
    EXPECT_EQ(read.owner, entry.owner);
    EXPECT_EQ(read.ownerName, entry.ownerName);
    ASSERT_EQ(read.bounds.has_value(), entry.bounds.has_value());
    if (read.bounds) {
      EXPECT_EQ(read.bounds->x, entry.bounds->x);
      EXPECT_EQ(read.bounds->y, entry.bounds->y);
      EXPECT_EQ(read.bounds->width, entry.bounds->width);
      EXPECT_EQ(read.bounds->height, entry.bounds->height);
    }
  }
}

// The position query is told whether the chosen window is the front one at
// the point: any entry before it that holds the point, whatever the rules
// made of it (skipped, invisible, not answering), puts it behind.
TEST(AskedWindow, FrontmostUnlessAnEntryBeforeHoldsThePoint) {
  const auto entry = [](std::int64_t number, std::optional<hitname::Rect> rect, double alpha = 1) {
    hitname::WindowEntry window;
    window.number = number;
    window.bounds = rect;
    window.alpha = alpha;
    window.owner = 100;
    return window;
  };
  const hitname::Rect left{0, 0, 10, 10}, right{10, 0, 10, 10}, both{0, 0, 20, 10};
  struct Case {
    const char* what;
    std::vector<hitname::WindowEntry> list;
    std::size_t at;
    bool frontmost;
  };
  const Case cases[] = {
      {"first", {entry(1, both), entry(2, both)}, 0, true},
      {"behind one at the point", {entry(1, both), entry(2, both)}, 1, false},
      {"behind an invisible one", {entry(1, both, 0), entry(2, both)}, 1, false},
      {"beside one", {entry(1, right), entry(2, both)}, 1, true},
      {"behind one without bounds", {entry(1, std::nullopt), entry(2, both)}, 1, true},
      {"behind a mirrored one", {entry(1, hitname::Rect{10, 10, -10, -10}), entry(2, both)}, 1, false},
      {"third", {entry(1, right), entry(2, left), entry(3, both)}, 2, false},
  };
  for (const Case& c : cases) {
    const hitname::AskedWindow asked = hitname::askedWindow(c.list, c.at, 5, 5);
    EXPECT_EQ(asked.frontmost, c.frontmost) << c.what;
    EXPECT_EQ(asked.entry.number, c.list[c.at].number) << c.what;
  }
}

// A Chromium-like browser, pid 800: its own toolbar everywhere until its
// page attribute is set, then (after pageDelay further lookups) a heading
// inside a web area.
json browser(json app) {
  // The parent links decide what counts as web content: heading leads up to the AXWebArea, while
  // button leads straight to the window. The titles are added before app:800 is inserted, so the
  // application itself gets none.
  json elements = withTitles({
      {"button", node(800, "AXButton", "browserWindow")},
      {"browserWindow", node(800, "AXWindow")},
      {"heading", node(800, "AXHeading", "area")},
      {"area", node(800, "AXWebArea", "browserWindow")},
      {"n", node(100)},
      {"app:100", {{"pid", 100}, {"hits", hitsAll("n")}}},
  });
  app["pid"] = 800;
  // Defaults apply only where the case gave nothing. By default both attributes are off and only
  // AXManualAccessibility can be set. An empty "set" object counts as given, which is how a case
  // makes both sets fail.
  if (!app.contains("attributes"))
    app["attributes"] = {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", false}};
  if (!app.contains("set")) app["set"] = {{"AXManualAccessibility", "ok"}};
  elements["app:800"] = app;
  return {{"apps", {{"800", {{"name", "Browsy"}, {"bundle", "chromium-like/Browsy.app"}}}}},
          {"windows", {window(1, 800, kScreen, 1.0, "Browsy"), window(2, 100)}},
          {"elements", elements}};
}

// sleeps is the exact number of 200 ms pauses expected in the first request, not an upper limit.
struct WaitCase {
  const char* name;
  json app;
  std::string found;
  std::size_t sleeps;
};

TEST_F(HitTest, WaitsForWebContentOnceAfterSwitchingOn) {
  const json toolbar = hitsAll("button");
  const json web = hitsAll("heading");
  const json nowhere = json::array();
  // pageDelay counts the lookups after the switch-on that still see the toolbar. With 1, the first
  // lookup and the one after the first sleep give "button", and the one after the second sleep
  // gives "heading", so there are 2 sleeps. With 4 the heading comes on the fifth and last retry;
  // with 5 it would need a sixth, so "button" is kept. The wait is thus at most 5 x 200000
  // microseconds, or one second, and it runs in full even when both sets fail.
  const std::vector<WaitCase> cases = {
      {"first lookup already in web content", {{"hits", web}}, "heading", 0},
      {"web content after two lookups", {{"hits", toolbar}, {"pageHits", web}, {"pageDelay", 1}}, "heading", 2},
      {"fifth new lookup lands in web content", {{"hits", toolbar}, {"pageHits", web}, {"pageDelay", 4}}, "heading", 5},
      {"never web content: the fifth lookup counts", {{"hits", toolbar}, {"pageHits", web}, {"pageDelay", 5}}, "button", 5},
      {"failing first lookup recovered", {{"hits", nowhere}, {"pageHits", web}, {"pageDelay", 0}}, "heading", 1},
      {"failing throughout: the window behind", {{"hits", nowhere}}, "n", 5},
      {"both sets fail: still waits", {{"hits", toolbar}, {"pageHits", web}, {"set", json::object()}}, "button", 5},
      {"already switched on: no wait",
       {{"hits", toolbar}, {"pageHits", web}, {"attributes", {{"AXManualAccessibility", true}}}}, "button", 0},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    hitname::resetPages();
    load(browser(c.app));
    const std::int64_t clockBefore = recorded::virtualMicroseconds();

    auto hit = hitname::elementAt(50, 50, 612, {});
    EXPECT_EQ(recorded::countCalls("usleep"), c.sleeps);
    // Every microsecond that passes must come from the sleeps, so 5 sleeps mean exactly 1000000.
    EXPECT_EQ(recorded::virtualMicroseconds() - clockBefore, static_cast<std::int64_t>(c.sleeps) * 200000);
    // One lookup, then one more after every sleep.
    std::size_t browserLookups = 0;
    for (const auto& call : recorded::calls()) {
      if (call.op == "usleep") {
        EXPECT_EQ(call.microseconds, 200000);
      }
      if (call.op == "AXUIElementCopyElementAtPosition" && call.element == "app:800") ++browserLookups;
    }
    EXPECT_EQ(browserLookups, c.sleeps + 1);
    expectTimeoutsRightAfterCreation();
    ASSERT_TRUE(hit);
    EXPECT_EQ(titleOf(hit->element), c.found);
    hit.reset();
    EXPECT_EQ(recorded::liveReferences(), 0);

    // Later requests into the same application never wait.
    recorded::clearCalls();
    // The page state is deliberately not reset here, since remembering that pid 800 was already
    // handled is what spares the second request the wait. This holds even where the sets or all
    // lookups failed the first time.
    hit = hitname::elementAt(50, 50, 612, {});
    EXPECT_EQ(recorded::countCalls("usleep"), 0u);
    EXPECT_EQ(recorded::countCalls("AXUIElementSetAttributeValue"), 0u);
    EXPECT_EQ(recorded::countCalls("NSRunningApplication"), 0u);
    hit.reset();
    EXPECT_EQ(recorded::liveReferences(), 0);
  }
}

TEST_F(HitTest, NoSwitchOnOrWaitAfterTheSweep) {
  load(browser({{"hits", hitsAll("button")}, {"pageHits", hitsAll("heading")}}));
  // Must come before the first request. The page would show the heading after a switch-on, so
  // getting "button" back with no sleep and no attribute set shows that the sweep blocks later
  // switch-ons.
  hitname::turnOffPages();
  auto hit = hitname::elementAt(50, 50, 612, {});
  ASSERT_TRUE(hit);
  EXPECT_EQ(titleOf(hit->element), "button");
  EXPECT_EQ(recorded::countCalls("usleep"), 0u);
  EXPECT_EQ(recorded::countCalls("AXUIElementSetAttributeValue"), 0u);
  EXPECT_TRUE(hitname::turnedOn.empty());
}

}  // namespace
