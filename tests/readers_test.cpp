// The attribute readers over a recorded desktop: which value kinds count,
// what each reader hands back, and that every reference comes back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "access/readers.h"
#include "recorded.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::attributed;
using testing::error;
using testing::number;
using testing::ref;
using testing::refs;
using testing::Scene;

// `target` holds one reference throughout a test. TearDown lets go of it first, so any count above
// zero is a reference that a reader failed to give back.
class Readers : public ::testing::Test {
 protected:
  // One attribute for each kind of value, plus an empty slot and a failing read. AXMissing is left
  // out on purpose, as the tests use it for an attribute that was never recorded; "orphan"
  // likewise has no AXParent.
  void SetUp() override {
    scene.element("target").attributes({
        {"AXTitle", "  OK  "},
        {"AXLong", std::string(100, 'x')},
        {"AXEmptyText", ""},
        {"AXBlank", " \t\n"},
        {"AXNumber", number(3)},
        {"AXTruth", true},
        {"AXElement", ref("other")},
        {"AXList", refs({"other", "target"})},
        {"AXAttributed", attributed("Bold")},
        {"AXEmptySlot", nullptr},
        {"AXFails", error(kErrorNoValue)},
        {"AXParent", ref("other")},
    });
    // Settability is recorded apart from the values: AXValue can be set here although it has no
    // value to read.
    scene.element("target")
        .settable("AXValue", true)
        .settable("AXTitle", false)
        .settableFails("AXHelp", kErrorCannotComplete);
    scene.element("other", {{"AXTitle", "Other"}});
    scene.element("orphan", {{"AXTitle", "Orphan"}});
    scene.load();
    target = recorded::elementWithId("target");
  }
  void TearDown() override {
    target.reset();
    EXPECT_EQ(recorded::liveReferences(), 0);
  }

  Scene scene;
  Element target;
};

// Only plain text counts, and it is trimmed, so "  OK  " gives "OK". Text that is empty or blank
// gives nothing, just as numbers, attributed text and failed reads do.
TEST_F(Readers, StringGivesCleanedTextOfTextValuesOnly) {
  const struct {
    const char* attribute;
    std::optional<std::string> expected;
  } cases[] = {
      {"AXTitle", "OK"},          {"AXEmptyText", std::nullopt}, {"AXBlank", std::nullopt},
      {"AXNumber", std::nullopt}, {"AXTruth", std::nullopt},     {"AXElement", std::nullopt},
      {"AXList", std::nullopt},   {"AXAttributed", std::nullopt}, {"AXEmptySlot", std::nullopt},
      {"AXFails", std::nullopt},  {"AXMissing", std::nullopt},
  };
  for (const auto& c : cases) {
    recorded::clearCalls();
    EXPECT_EQ(string(target, c.attribute), c.expected) << c.attribute;
    // One read, nothing else: no conversion attempts, no retries.
    ASSERT_EQ(recorded::calls().size(), 1u) << c.attribute;
    EXPECT_EQ(recorded::calls()[0].op, "AXUIElementCopyAttributeValue");
    EXPECT_EQ(recorded::calls()[0].attribute, c.attribute);
    EXPECT_EQ(recorded::liveReferences(), 1) << c.attribute;  // only `target`
  }
}

// The ellipsis counts towards the limit: a limit of 10 leaves 9 characters and the ellipsis. The
// default cuts at 80 in the same way, and text shorter than the limit is untouched.
TEST_F(Readers, StringCutsAtTheGivenLimitOrNameLimit) {
  EXPECT_EQ(string(target, "AXLong"), std::string(79, 'x') + "\u2026");
  EXPECT_EQ(string(target, "AXLong", 120), std::string(100, 'x'));
  EXPECT_EQ(string(target, "AXLong", 10), std::string(9, 'x') + "\u2026");
  EXPECT_EQ(string(target, "AXLong", kNoLimit), std::string(100, 'x'));
}

TEST_F(Readers, AttributeHandsOverAnyKindButNothingForEmptyOrFailed) {
  const struct {
    const char* attribute;
    std::optional<Value::Kind> kind;
  } cases[] = {
      {"AXTitle", Value::Kind::text},      {"AXTruth", Value::Kind::truth},
      {"AXElement", Value::Kind::element}, {"AXNumber", Value::Kind::other},
      {"AXList", Value::Kind::other},      {"AXEmptySlot", std::nullopt},
      {"AXFails", std::nullopt},           {"AXMissing", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = attribute(target, c.attribute);
    // The kind may only be read when a value came back, so a missing one is turned into an empty
    // optional for the comparison.
    EXPECT_EQ(value ? std::optional(value->kind) : std::nullopt, c.kind) << c.attribute;
  }
  EXPECT_EQ(attribute(target, "AXTitle")->text, "  OK  ");  // raw, not cleaned
  EXPECT_TRUE(attribute(target, "AXTruth")->truth);
}

TEST_F(Readers, ChildFollowsElementValuesOnly) {
  {
    const Element other = child(target, "AXElement");
    ASSERT_TRUE(other);
    EXPECT_EQ(string(other, "AXTitle"), "Other");
    const Element up = parent(target);
    ASSERT_TRUE(up);
    EXPECT_EQ(string(up, "AXTitle"), "Other");
    // `other` and `up` lead to the same element, yet each holds its own reference; with `target`
    // that makes three. The block's end releases two of them.
    EXPECT_EQ(recorded::liveReferences(), 3);
  }
  for (const char* name : {"AXTitle", "AXList", "AXNumber", "AXEmptySlot", "AXFails", "AXMissing"})
    EXPECT_FALSE(child(target, name)) << name;
  EXPECT_FALSE(parent(recorded::elementWithId("orphan")));
}

// A failed query counts as not settable, so callers cannot tell it from a plain no. Four queries
// make four calls, which rules out retries.
TEST_F(Readers, SettableOnlyWhenTheQuerySucceedsAndSaysSo) {
  EXPECT_TRUE(settable(target, "AXValue"));
  EXPECT_FALSE(settable(target, "AXTitle"));
  EXPECT_FALSE(settable(target, "AXHelp"));     // the query fails
  EXPECT_FALSE(settable(target, "AXMissing"));  // nothing recorded: not settable
  EXPECT_EQ(recorded::countCalls("AXUIElementIsAttributeSettable"), 4u);
}

// Loading an empty scene removes the element while `target` still refers to it. Each reader must
// then report nothing, and TearDown still expects the old reference to be released properly.
TEST_F(Readers, ReadsOfAnElementThatNoLongerExistsGiveNothing) {
  Scene empty;
  empty.load();
  EXPECT_EQ(string(target, "AXTitle"), std::nullopt);
  EXPECT_FALSE(parent(target));
  EXPECT_FALSE(settable(target, "AXValue"));
}

}  // namespace
}  // namespace hitname
