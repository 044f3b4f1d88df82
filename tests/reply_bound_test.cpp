// A reply line has a bound in bytes, whatever the application's texts
// hold: every cleaned character is at most 32 code points (128 bytes of
// UTF-8, and no more once escaped), and the limits count characters. The
// bound stated in README.md is 61,552 bytes, line feed included:
//
//   {"id":  id of at most 20 digits and sign  ,"target":{        37
//   "app":  120 characters            6 + 2 + 120 x 128     15,368
//   ,"window":  120 characters       10 + 2 + 120 x 128     15,372
//   ,"name":  80 characters           8 + 2 +  80 x 128     10,250
//   ,"role":  80 characters           8 + 2 +  80 x 128     10,250
//   ,"context":  role word of at most 14, space, escaped quotes,
//     80 characters            11 + 2 + 14 + 1 + 4 + 80 x 128  10,272
//   }}  and the line feed                                        3
//
// Checked end to end through hitname-replay: a desktop of mark and joiner
// storms stays far below, and a desktop built to reach the bound (every
// character 32 four-byte code points) comes within the 3 bytes of its
// shorter context role word.
#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::Scene;

constexpr std::size_t kReplyBound = 61552;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One reply line of hitname-replay for a single request on `scene`, whose
// application 100 answers with `hit` anywhere on its window.
std::string replyLine(Scene& scene, const std::string& hit) {
  scene.window(1, 100, {0, 0, 800, 600}, "Owner");
  scene.hit("app:100", {0, 0, 800, 600}, hit);
  const std::string desktop = child::writeTempFile("bound.json", scene.json());
  child::ChildProcess helper = child::startProcess({HITNAME_REPLAY, desktop});
  EXPECT_TRUE(child::writeInput(helper, "-9223372036854775808 10 10 1\n"));
  child::closeInput(helper);
  const std::string out = child::readRestOfOutput(helper, 60000);
  EXPECT_TRUE(child::waitForExit(helper, 60000));
  return out;
}

// The parts of the description: a titled radio group holding an element of
// an unknown role with a title and a role description.
void describedElement(Scene& scene, const std::string& app, const std::string& window,
                      const std::string& name, const std::string& roleDescription,
                      const std::string& context) {
  scene.app(100, app);
  scene.element("win", {{"AXRole", "AXWindow"}, {"AXTitle", window}});
  scene.element("group", {{"AXRole", "AXRadioGroup"}, {"AXTitle", context}, {"AXParent", testing::ref("win")}});
  scene.element("thing", {{"AXRole", "AXThing"}, {"AXTitle", name}, {"AXRoleDescription", roleDescription},
                          {"AXParent", testing::ref("group")}, {"AXWindow", testing::ref("win")}})
      .pid(100);
}

TEST(ReplyBound, StormsStayFarBelow) {
  const std::string markStorm = repeat("a" + repeat("\u0301", 1000), 200);
  const std::string joinerStorm = repeat("\U0001F469" + repeat("\u200D\U0001F469", 500), 200);
  const std::string oneCharacter = "e" + repeat("\u0301\u0316", 500000);
  Scene scene;
  describedElement(scene, markStorm, oneCharacter, joinerStorm, markStorm, markStorm + "\"" + joinerStorm);
  const std::string line = replyLine(scene, "thing");
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_LE(line.size(), kReplyBound);
  // 119 characters of `a` and 30 marks (61 bytes) and the ellipsis for the
  // app; the window's one character keeps 30 marks; the joiner sequences
  // are over 32 code points, each one U+FFFD.
  EXPECT_NE(line.find("\"app\":\"" + repeat("a" + repeat("\u0301", 30), 119) + "\u2026\""), std::string::npos);
  EXPECT_NE(line.find("\"window\":\"e" + repeat("\u0301\u0316", 15) + "\""), std::string::npos);
  EXPECT_NE(line.find("\"name\":\"" + repeat("\uFFFD", 79) + "\u2026\""), std::string::npos);
  EXPECT_LT(line.size(), 30000u);
}

TEST(ReplyBound, ReachedByCharactersOfThirtyTwoFourByteCodePoints) {
  // A black flag and 31 tag characters: one character, 128 bytes.
  std::string flag = "\U0001F3F4";
  for (char32_t tag = 0xE0041; tag < 0xE0041 + 31; ++tag) {
    flag += static_cast<char>(0xF0 | (tag >> 18));
    flag += static_cast<char>(0x80 | ((tag >> 12) & 0x3F));
    flag += static_cast<char>(0x80 | ((tag >> 6) & 0x3F));
    flag += static_cast<char>(0x80 | (tag & 0x3F));
  }
  ASSERT_EQ(flag.size(), 128u);
  Scene scene;
  describedElement(scene, repeat(flag, 120), repeat(flag, 120), repeat(flag, 80), repeat(flag, 80),
                   repeat(flag, 80));
  const std::string line = replyLine(scene, "thing");
  // "radio group" is 3 bytes shorter than the longest role word.
  EXPECT_EQ(line.size(), kReplyBound - 3);
  EXPECT_EQ(line.substr(0, 40), "{\"id\":-9223372036854775808,\"target\":{\"ap");
}

}  // namespace
}  // namespace hitname
