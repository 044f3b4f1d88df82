// The backend's UIA client over a stand-in client that hands out no
// control-view walker of its own, or refuses IUIAutomation2's timeouts:
// the walker is made over the control view's condition, and the refusal
// is reported, not taken for success. And the position query over two
// windows of one process: the one the hit test chose answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "access/platform.h"
#include "backend.h"
#include "fake_uia.h"
#include "hittest/hittest.h"

namespace hitname {

// The desktop, with "FLAG": true at its top: the client is made once per
// process, so each run has one refusal.
std::string desktopWith(const std::string& flag) {
  return R"({")" + flag + R"(": true,
  "windows": [{"type": "window", "name": "Notes", "bounds": [100, 100, 400, 300],
               "children": [{"type": "toolbar", "name": "Tools", "bounds": [100, 100, 400, 40],
                             "children": [{"type": "button", "name": "Save", "bounds": [110, 105, 60, 30]}]}]}]
})";
}

// Two windows of this process, "Front" over part of "Back".
const char* const kTwoWindows = R"({
  "windows": [{"type": "window", "name": "Front", "bounds": [200, 200, 200, 150],
               "children": [{"type": "button", "name": "Ahead", "bounds": [200, 200, 200, 150]}]},
              {"type": "window", "name": "Back", "bounds": [100, 100, 500, 400],
               "children": [{"type": "button", "name": "Behind", "bounds": [100, 100, 500, 400]}]}]
})";

namespace {

std::string textOf(const Element& element, std::string_view attribute) {
  Value value;
  if (platform::copyAttributeValue(element, attribute, value) != kSuccess || value.kind != Value::Kind::text) return {};
  return value.text;
}

TEST(UiaClient, WalksTheControlViewWithAWalkerOfItsOwn) {
  ASSERT_TRUE(platform::isProcessTrusted());
  ASSERT_NE(windows_backend::controlViewWalker(), nullptr);
  Element found;
  ASSERT_EQ(platform::copyElementAtPosition(platform::createSystemWide(), 120, 110, {}, found), kSuccess);
  EXPECT_EQ(textOf(found, "AXTitle"), "Save");
  // Parent and window are the walker's answers.
  Value parent, window;
  ASSERT_EQ(platform::copyAttributeValue(found, "AXParent", parent), kSuccess);
  ASSERT_EQ(parent.kind, Value::Kind::element);
  EXPECT_EQ(textOf(parent.element, "AXTitle"), "Tools");
  ASSERT_EQ(platform::copyAttributeValue(found, "AXWindow", window), kSuccess);
  ASSERT_EQ(window.kind, Value::Kind::element);
  EXPECT_EQ(textOf(window.element, "AXTitle"), "Notes");
}

TEST(UiaClient, RefusedTimeoutsAreAFailure) {
  ASSERT_TRUE(platform::isProcessTrusted());
  EXPECT_EQ(platform::setMessagingTimeout(platform::createSystemWide(), kMessagingTimeout), kErrorFailure);
}

// A skipped window of the same application does not answer in place of
// the window behind it.
TEST(UiaClient, SkippedWindowOfTheSameProcessIsLookedThrough) {
  ASSERT_TRUE(platform::isProcessTrusted());
  const auto list = platform::copyWindowList(kWindowListOptions, 0);
  ASSERT_TRUE(list);
  std::int64_t front = 0;
  for (const WindowEntry& window : *list)
    if (window.bounds && window.bounds->x == 200 && window.bounds->y == 200) front = window.number;
  ASSERT_NE(front, 0);
  struct Case {
    std::set<std::int64_t> skip;
    const char* found;
  };
  const Case cases[] = {{{}, "Ahead"}, {{front}, "Behind"}, {{front + 1}, "Ahead"}};
  for (const Case& c : cases) {
    std::optional<Hit> hit = elementAt(300, 250, 1, c.skip);
    ASSERT_TRUE(hit) << c.found;
    EXPECT_EQ(textOf(hit->element, "AXTitle"), c.found);
  }
}

}  // namespace
}  // namespace hitname

// uia_client_test walker | timeouts | skipped: the client refuses the one
// or the other, and only the tests of that refusal run; or the two windows
// of one process.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode != "walker" && mode != "timeouts" && mode != "skipped") {
    std::fputs("usage: uia_client_test walker|timeouts|skipped\n", stderr);
    return 2;
  }
  GTEST_FLAG_SET(filter, mode == "walker" ? "*Walker*" : mode == "timeouts" ? "*Timeouts*" : "*Skipped*");
  std::string error;
  const auto desktop =
      nlohmann::json::parse(mode == "skipped" ? std::string(hitname::kTwoWindows)
                                              : hitname::desktopWith(mode == "walker" ? "controlViewWalkerFails"
                                                                                        : "timeoutsFail"));
  if (!hitname::fake_uia::load(desktop, error)) {
    std::fprintf(stderr, "uia_client_test: %s\n", error.c_str());
    return 2;
  }
  hitname::windows_backend::replaceAutomation(hitname::fake_uia::create);
  return RUN_ALL_TESTS();
}
