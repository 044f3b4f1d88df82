// The Unicode helpers that clean and the field-label test build on:
// canonical containment and character iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "access/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace hitname::unicode {
namespace {

TEST(ContainsCanonically, Cases) {
  const struct {
    const char* what;
    std::string haystack, needle;
    bool expected;
  } cases[] = {
      {"plain", "Email address", "Email", true},
      {"case-sensitive", "email", "Email", false},
      {"empty needle", "abc", "", false},
      {"empty haystack", "", "abc", false},
      {"longer needle", "Zip", "Zip code", false},
      {"precomposed in decomposed", "Cafe\u0301 au lait", "Caf\u00E9", true},
      {"decomposed in precomposed", "Caf\u00E9", "Cafe\u0301", true},
      {"base letter without its mark", "Caf\u00E9", "Cafe", false},
      {"mark order does not matter", "a\u0323\u0307", "a\u0307\u0323", true},
      {"singleton decomposing to ASCII", "\u212A=1", "K", true},
      {"needle of many code points, short haystack", "\u1F82", "\u03B1\u0313\u0300\u0345", true},
      {"ASCII needle, non-ASCII haystack", "\u00BBNext\u00AB", "Next", true},
      {"CR LF split at the start", "a\r\nb", "\nb", false},
      {"CR LF split at the end", "a\r\nb", "a\r", false},
      {"CR LF whole", "a\r\nb", "\r\n", true},
      {"later match on boundaries", "a\r\nb \nb", "\nb", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(containsCanonically(c.haystack, c.needle), c.expected) << c.what;
}

// The ASCII road against matches checked with the character boundaries.
TEST(ContainsCanonically, AsciiRoadAgreesWithBoundaries) {
  std::mt19937 random(3);
  const std::string alphabet = "ab\r\n";
  for (int round = 0; round < 3000; ++round) {
    std::string haystack, needle;
    for (auto n = random() % 12; n > 0; --n) haystack += alphabet[random() % alphabet.size()];
    for (auto n = 1 + random() % 3; n > 0; --n) needle += alphabet[random() % alphabet.size()];
    const auto bounds = characterBoundaries(haystack);
    auto isBoundary = [&](std::size_t at) {
      return std::find(bounds.begin(), bounds.end(), at) != bounds.end();
    };
    bool expected = false;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
      expected = expected || (isBoundary(at) && isBoundary(at + needle.size()));
    EXPECT_EQ(containsCanonically(haystack, needle), expected)
        << "[" << haystack << "] [" << needle << "]";
  }
}

TEST(Characters, IterationStopsAndNestsSafely) {
  const std::string text = "e\u0301\U0001F1E6\U0001F1E8x\r\ny";
  EXPECT_EQ(characterBoundaries(text),
            (std::vector<std::size_t>{0, 3, 11, 12, 14, 15}));
  EXPECT_EQ(characterBoundaries(text, 2), (std::vector<std::size_t>{0, 3, 11}));
  EXPECT_EQ(characterBoundaries(text, 0), (std::vector<std::size_t>{0}));
  EXPECT_EQ(characterBoundaries(text, 99), characterBoundaries(text));

  // A visitor that segments other texts (two and three levels deep) must
  // not disturb the outer iteration.
  std::vector<std::string> seen;
  forEachCharacter(text, [&](std::string_view character) {
    seen.emplace_back(character);
    forEachCharacter("a\u0301b", [&](std::string_view) {
      EXPECT_EQ(characterBoundaries("x\u0301y").size(), 3u);
      return true;
    });
    return seen.size() < 4;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"e\u0301", "\U0001F1E6\U0001F1E8", "x", "\r\n"}));
}

// ICU's own segmentation of a whole text, the yardstick for the helpers'
// shortcuts over simple code points.
std::vector<std::size_t> icuBoundaries(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  iterator->setText(utext, status);
  std::vector<std::size_t> bounds = {0};
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next())
    bounds.push_back(static_cast<std::size_t>(at));
  utext_close(utext);
  return bounds;
}

TEST(Characters, BoundariesAgreeWithIcu) {
  // Lone code points of several scripts mixed with every kind that joins
  // its neighbours: marks, joiners, prepended and spacing marks, regional
  // indicators, emoji, Hangul jamo and syllables, CR LF, controls.
  const std::string pieces[] = {"a", " ", "\r", "\n", "\t", "\u00E9", "\u0416", "\u4E2D",
                                "\u00A0", "\u2028", "\u0085", "\u200B", "\u00AD", "\u0301",
                                "\u200D", "\u0600", "\u0903", "\U0001F1E6", "\U0001F468",
                                "\u2764", "\uFE0F", "\u1100", "\u1161", "\u11A8", "\uAC00",
                                "\U0001F3FB", "\u0E33", "\u0915", "\u094D"};
  std::mt19937 random(11);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // Mostly lone code points with now and then a joining one, so that the
    // hand-over to ICU happens at every kind of place.
    for (auto n = random() % 24; n > 0; --n)
      text += pieces[random() % 4 == 0 ? random() % std::size(pieces) : random() % 9];
    ASSERT_EQ(characterBoundaries(text), icuBoundaries(text)) << "[" << text << "]";
  }
}

}  // namespace
}  // namespace hitname::unicode
