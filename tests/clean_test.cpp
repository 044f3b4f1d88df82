// The text cleaner: separators, collapsing, the cut at a character limit,
// and the ASCII shortcut agreeing with the general road.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "access/limits.h"
#include "access/readers.h"
#include "access/unicode.h"
#include "support/clean_reference.h"

namespace hitname {
namespace {

// The three UTF-8 bytes of U+2026. It counts as one character against a limit, not as three.
const std::string kEllipsis = "\xE2\x80\xA6";

// One input and its exact result. The limit counts user-perceived characters, neither bytes nor
// code points.
struct CleanCase {
  const char* what;
  std::string text;
  std::int64_t limit;
  // Empty when cleaning leaves nothing; such a text gives no value rather than an empty string.
  std::optional<std::string> expected;
};

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// 70 characters of words separated by single spaces once cleaned, written
// with long runs of mixed separators (100+ characters raw).
std::string sparseSeventy() {
  // Raw length is 3 + 10 * 6 + 9 * 5 + 1 = 109 characters. Cleaned, nine words of six letters each
  // keep one space and the last word has seven letters: 9 * 7 + 7 = 70. Cutting at 80 before
  // collapsing would therefore lose text that fits afterwards.
  std::string raw = "  \t";
  for (int i = 0; i < 10; ++i) raw += "abcdef" + std::string(i == 9 ? "g" : " \n\t\u00A0 ");
  return raw;
}

// GoogleTest finds this by argument-dependent lookup and prints the label of a case instead of a
// dump of its bytes, which for some cases would run to megabytes.
void PrintTo(const CleanCase& c, std::ostream* out) { *out << c.what; }

class CleanTable : public ::testing::TestWithParam<CleanCase> {};

// Runs once for each CleanCase of every suite instantiated below, so a new rule needs only a new
// row.
TEST_P(CleanTable, Cleans) {
  const CleanCase& c = GetParam();
  EXPECT_EQ(clean(c.text, c.limit), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Separators, CleanTable,
    ::testing::Values(
        CleanCase{"runs collapse", "  Hello \n\t  world  ", 80, "Hello world"},
        CleanCase{"empty", "", 80, std::nullopt},
        CleanCase{"only separators", " \t\r\n\v\f \r\n", 80, std::nullopt},
        CleanCase{"only non-ASCII separators", "\u00A0\u2028\u3000", 80, std::nullopt},
        CleanCase{"no-break space", "a\u00A0b", 80, "a b"},
        CleanCase{"base-less mark after CR at the end goes with the separator", "ba\r\u0301", 80, "ba"},
        CleanCase{"base-less marks after a separator inside", "a\r\u0301\u0302\n\u200Db", 80, "a b"},
        CleanCase{"base-less mark first stays, nothing joins it", "\r\u0301a", 80, "\u0301a"},
        CleanCase{"the example of docs/naming.md", "ab\n\u0301cd", 80, "ab cd"},
        CleanCase{"narrow no-break space", "a\u202Fb", 80, "a b"},
        CleanCase{"line separator", "a\u2028b", 80, "a b"},
        CleanCase{"paragraph separator", "a\u2029b", 80, "a b"},
        CleanCase{"next line", "a\u0085b", 80, "a b"},
        CleanCase{"ogham, em, ideographic", "a\u1680b\u2003c\u3000d", 80, "a b c d"},
        CleanCase{"CR LF", "a\r\nb", 80, "a b"},
        CleanCase{"space with combining mark is one separator", "a \u0301b", 80, "a b"},
        CleanCase{"zero width space is a letter", "a\u200Bb", 80, "a\u200Bb"},
        CleanCase{"BOM is a letter", "a\uFEFFb", 80, "a\uFEFFb"},
        CleanCase{"C0 separators are not White_Space", "a\x1C\x1F" "b", 80, "a\x1C\x1F" "b"},
        CleanCase{"mixed run of every kind", "x \u00A0\t\u2028\r\n\u0085 y", 80, "x y"},
        CleanCase{"broken UTF-8 becomes U+FFFD", "a\xFF" "b \xE2\x80", 80,
                  "a\uFFFD" "b \uFFFD"}));

// The ellipsis is part of the limit: 81 letters at 80 become 79 plus the ellipsis, and at limit 1
// only the ellipsis remains. A cut can fall after a space, which is then kept: "abc def" at 5
// keeps the four characters "abc ". An accented letter or a joined emoji counts as one character,
// however many code points it holds, and is never split.
INSTANTIATE_TEST_SUITE_P(
    Limits, CleanTable,
    ::testing::Values(
        CleanCase{"exactly 80", repeat("a", 80), 80, repeat("a", 80)},
        CleanCase{"81 cut to 79 plus ellipsis", repeat("a", 81), 80, repeat("a", 79) + kEllipsis},
        CleanCase{"kept space stays before the ellipsis", "abc def", 5, "abc " + kEllipsis},
        CleanCase{"one word cut", "abcdef", 5, "abcd" + kEllipsis},
        CleanCase{"limit 1, two characters", "ab", 1, kEllipsis},
        CleanCase{"limit 1, one character", "a", 1, "a"},
        CleanCase{"limit 1, one decomposed character", "e\u0301", 1, "e\u0301"},
        CleanCase{"limit 3, combining marks count with their base",
                  "e\u0301a\u0300o\u0302u\u0308", 3, "e\u0301a\u0300" + kEllipsis},
        CleanCase{"limit 3, four precomposed letters", "\u00E9\u00E0\u00F4\u00FC", 3,
                  "\u00E9\u00E0" + kEllipsis},
        CleanCase{"emoji sequence is one character",
                  "\U0001F468\u200D\U0001F469\u200D\U0001F467x", 2,
                  "\U0001F468\u200D\U0001F469\u200D\U0001F467x"},
        CleanCase{"emoji sequence cut whole", "\U0001F468\u200D\U0001F469\u200D\U0001F467xy", 2,
                  "\U0001F468\u200D\U0001F469\u200D\U0001F467" + kEllipsis},
        CleanCase{"cut counts after collapsing", sparseSeventy(), 80,
                  repeat("abcdef ", 9) + "abcdefg"},
        CleanCase{"no limit never cuts", repeat("word ", 4000), kNoLimit,
                  repeat("word ", 3999) + "word"},
        CleanCase{"limit 0 behaves as 1", "ab", 0, kEllipsis},
        CleanCase{"non-ASCII text cut on a character boundary", "\u00C4" + repeat("b", 100), 80,
                  "\u00C4" + repeat("b", 78) + kEllipsis}));

// Every character is bounded in code points: runs of non-starters are cut
// after 30 as in the Stream-Safe Text Format of UAX #15 (counting the
// non-starters of each code point's compatibility decomposition, so U+0344
// counts two and U+1E08 leaves two behind it), and a character that still
// holds more than 32 code points becomes U+FFFD. Expected texts checked
// with Python's unicodedata.
INSTANTIATE_TEST_SUITE_P(
    Bounds, CleanTable,
    ::testing::Values(
        CleanCase{"30 marks stay", "a" + repeat("\u0301", 30), 80, "a" + repeat("\u0301", 30)},
        CleanCase{"40 marks keep 30", "a" + repeat("\u0301", 40), 80, "a" + repeat("\u0301", 30)},
        CleanCase{"marks of two classes keep the first 30 as written",
                  "a" + repeat("\u0301", 20) + repeat("\u0316", 20), 80,
                  "a" + repeat("\u0301", 20) + repeat("\u0316", 10)},
        CleanCase{"a mark that decomposes to two counts two", "a" + repeat("\u0344", 16), 80,
                  "a" + repeat("\u0344", 15)},
        CleanCase{"a mark that does not fit goes, a smaller one after it stays",
                  "a" + repeat("\u0301", 29) + "\u0344\u0301", 80, "a" + repeat("\u0301", 30)},
        CleanCase{"a letter that decomposes with two marks leaves 28",
                  "\u1E08" + repeat("\u0301", 29), 80, "\u1E08" + repeat("\u0301", 28)},
        CleanCase{"a spacing diaeresis leaves 29", "\u00A8" + repeat("\u0301", 30), 80,
                  "\u00A8" + repeat("\u0301", 29)},
        CleanCase{"a starter of class 0 made of two non-starters", "\u0F40" + repeat("\u0F73", 16),
                  80, "\u0F40" + repeat("\u0F73", 15)},
        CleanCase{"base-less marks first", repeat("\u0301", 40) + "a", 80,
                  repeat("\u0301", 30) + "a"},
        CleanCase{"each letter starts a new run", "e" + repeat("\u0301", 40) + "f" + repeat("\u0301", 40),
                  80, "e" + repeat("\u0301", 30) + "f" + repeat("\u0301", 30)},
        CleanCase{"32 code points stay one character", "a" + repeat("\uFE0F", 31), 80,
                  "a" + repeat("\uFE0F", 31)},
        CleanCase{"33 code points become U+FFFD", "x" + repeat("\uFE0F", 32) + " y", 80, "\uFFFD y"},
        CleanCase{"a joiner storm is one U+FFFD", "Save" + repeat("\u200D", 100000) + "d", 80,
                  "Sav\uFFFDd"},
        CleanCase{"30 marks and a selector stay, two more selectors do not",
                  "a" + repeat("\u0301", 30) + "\uFE0F" + " b" + repeat("\u0301", 30) + repeat("\uFE0F", 3),
                  80, "a" + repeat("\u0301", 30) + "\uFE0F \uFFFD"},
        CleanCase{"a mark storm cut at the limit", repeat("a" + repeat("\u0301", 100), 100), 80,
                  repeat("a" + repeat("\u0301", 30), 79) + kEllipsis},
        CleanCase{"ten million marks", "a" + repeat("\u0301", 10000000), kNoLimit,
                  "a" + repeat("\u0301", 30)}));

TEST(Clean, DefaultLimitIsNameLimit) {
  // The texts below are built for 80, so with another limit their expectations would mean nothing.
  ASSERT_EQ(nameLimit, 80);
  EXPECT_EQ(clean(repeat("x", 80)), repeat("x", 80));
  EXPECT_EQ(clean(repeat("x", 81)), repeat("x", 79) + kEllipsis);
  // A negative limit falls back to the name limit; it does not mean unlimited.
  EXPECT_EQ(clean(repeat("x", 81), -1), repeat("x", 79) + kEllipsis);
}

TEST(Clean, IsIdempotent) {
  const std::string texts[] = {"  Hello \n\t  world  ", "abc def", "e\u0301a\u0300o\u0302u\u0308",
                               repeat("ab ", 60), "\u00A0x\u2028y\u0085", "a\u200Bb",
                               "ba\r\u0301", "a\t\u0903b\r", "a" + repeat("\u0301\u0316", 40),
                               "\u1E08" + repeat("\u0344", 20) + repeat("\uFE0F", 5),
                               "x" + repeat("\u200D", 40) + "\U0001F1E6\U0001F1E8"};
  for (const std::string& text : texts) {
    for (const std::int64_t limit : {std::int64_t{1}, std::int64_t{3}, std::int64_t{5},
                                     std::int64_t{80}, kNoLimit}) {
      const auto once = clean(text, limit);
      // Fatal, because the next line dereferences the result. Each text holds more than
      // separators, so there must be one.
      ASSERT_TRUE(once) << text;
      EXPECT_EQ(clean(*once, limit), once) << text << " at " << limit;
    }
  }
}

// A leading non-ASCII separator sends any text down the general road
// without changing the result, so the two roads can be compared directly.
TEST(Clean, AsciiShortcutAgreesWithGeneralRoad) {
  // A fixed seed makes a failing round repeatable. The standard fixes the output of mt19937 but
  // not that of its distributions, hence the plain remainders below.
  std::mt19937 random(20261216);
  // CR and LF appear twice each, which makes CR LF pairs more frequent. U+001C and U+007F are
  // control characters that must not be taken for separators.
  const std::string alphabet = "ab \t\n\v\f\r\r\n\x1C\x7F.";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // From 0 to 39 characters, so empty texts occur too and must give no value on both roads.
    const auto length = random() % 40;
    for (unsigned i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    // Limits from 1 to 12 are short against these texts, so many rounds also exercise the cut.
    const std::int64_t limit = 1 + static_cast<std::int64_t>(random() % 12);
    EXPECT_EQ(clean(text, limit), clean("\u00A0" + text, limit))
        << "limit " << limit << " text [" << text << "]";
  }
}

// The rules as written (fuzz/support/clean_reference.h), segmenting whole
// texts: the shortcuts of clean must never change a result.
TEST(Clean, AgreesWithTheRulesAsWritten) {
  // Pieces chosen for the segmentation rules they touch: combining marks,
  // joiners, prepended and spacing marks, regional indicators, emoji,
  // Hangul jamo, CR LF, broken UTF-8 and separators of every width.
  const std::string pieces[] = {"a", "b", " ", " ", "\t", "\r", "\n", "\u00A0", "\u2028",
                                "\u0085", "\u0301", "\u200D", "\u0600", "\u0903",
                                "\U0001F1E6", "\U0001F468", "\u00E9", "\u1100", "\u1161",
                                "\u200B", "\xFF", "\u0316", "\u0344", "\uFE0F", "\u0F73",
                                "\u1E08", repeat("\u0301", 12), repeat("\uFE0F", 10)};
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // Up to 119 pieces. The two repeated ones make long runs likely: three times twelve marks pass
    // the bound of 30 non-starters, and four times ten selectors pass 32 code points.
    const auto length = random() % 120;
    for (unsigned i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    // A small limit puts the cut inside the text, 80 is the usual name length, and no limit
    // compares the complete cleaned text.
    const std::int64_t limits[] = {1 + static_cast<std::int64_t>(random() % 12), 80, kNoLimit};
    // The first difference ends the test, so a broken rule yields one report with its limit and
    // text rather than thousands.
    for (const std::int64_t limit : limits)
      ASSERT_EQ(clean(text, limit), fuzz::referenceClean(text, limit))
          << "limit " << limit << " text [" << text << "]";
  }
}

}  // namespace
}  // namespace hitname
