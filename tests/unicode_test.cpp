// The Unicode helpers that clean and the field-label test build on:
// canonical containment and character iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "access/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cstdio>
#include <cstdlib>
#if defined(_MSC_VER)
#define popen _popen
#define pclose _pclose
#endif
#include <fstream>
#include <memory>
#include <sstream>

namespace hitname::unicode {
namespace {

// Every ICU service the helpers use, with an answer that needs its data.
// The helpers fall back quietly when a service fails to open, so this is
// what shows that a cut-down ICU data package (tools/icu) keeps enough.
TEST(IcuData, EveryServiceUsedAnswers) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  EXPECT_TRUE(U_SUCCESS(status) && characters != nullptr) << "character iterator: " << u_errorName(status);
  status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  EXPECT_TRUE(U_SUCCESS(status) && nfkd != nullptr) << "NFKD: " << u_errorName(status);

  // Segmentation beyond the lone code points: a flag is one character.
  EXPECT_EQ(characterBoundaries("\U0001F1E6\U0001F1E8e\u0301"), (std::vector<std::size_t>{0, 8, 11}));
  EXPECT_EQ(decomposeCanonically("\u1E09\u212B"), "c\u0327\u0301A\u030A");
  EXPECT_TRUE(startsWithWhiteSpace("\u3000"));
  EXPECT_TRUE(startsWithWhiteSpace("\u0085"));
  EXPECT_FALSE(startsWithWhiteSpace("\u200B"));
  // Full lower-casing: İ becomes two code points, a final Σ becomes ς.
  EXPECT_EQ(toLower("\u00C0\u0130\u03A3"), "\u00E0i\u0307\u03C2");
  // U+FF9E is a starter whose compatibility form (NFKD) is a non-starter,
  // so only the NFKD data bounds a run of them.
  std::string marks = "a";
  for (int i = 0; i < 31; ++i) marks += "\uFF9E";
  std::string out;
  std::size_t nonStarters = 0;
  EXPECT_TRUE(appendBounded(out, marks, nonStarters));
  EXPECT_EQ(out, marks.substr(0, marks.size() - 3));
  EXPECT_EQ(nonStarters, kMaxNonStarters);
}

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

// The search as first written: ICU's normalizer, a naive substring search
// and the break iterator's boundary test at each match. Quadratic on
// hostile text, but plainly right: the yardstick for the linear search.
bool naiveContainsCanonically(const std::string& haystack, const std::string& needle) {
  if (haystack.empty() || needle.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString hay = nfd->normalize(icu::UnicodeString::fromUTF8(haystack), status);
  const icu::UnicodeString pin = nfd->normalize(icu::UnicodeString::fromUTF8(needle), status);
  if (pin.isEmpty()) return false;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  iterator->setText(hay);
  for (int32_t at = hay.indexOf(pin); at >= 0; at = hay.indexOf(pin, at + 1))
    if (iterator->isBoundary(at) && iterator->isBoundary(at + pin.length())) return true;
  return false;
}

// Random texts over pieces chosen to make canonical equivalence and
// character boundaries matter: precomposed and decomposed letters, marks of
// different combining classes in every order, Hangul syllables and jamo,
// CR LF, emoji with modifiers and joiners, regional indicators.
TEST(ContainsCanonically, AgreesWithTheNaiveSearch) {
  const std::string pieces[] = {"a", "e", "\u00E9", "\u0301", "\u0316", "\u0323", "\u0307",
                                "\u1EC7", "\u212B", "\u00C5", "A", "\u030A", "\uAC00", "\u1100",
                                "\u1161", "\u11A8", "\r", "\n", " ", "\U0001F44D", "\U0001F3FD",
                                "\u200D", "\U0001F1E6", "\u0F73", "\u0344", "\u1E69", "s"};
  std::mt19937 random(7);
  auto text = [&](unsigned most) {
    std::string out;
    for (auto n = random() % most; n > 0; --n) out += pieces[random() % std::size(pieces)];
    return out;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string haystack = text(14);
    // Half the needles are cut from the haystack, so that matches happen.
    std::string needle = text(4);
    if (round % 2 == 0 && !haystack.empty()) {
      const auto bounds = characterBoundaries(haystack);
      const auto from = bounds[random() % bounds.size()];
      const auto to = bounds[random() % bounds.size()];
      if (from < to) needle = haystack.substr(from, to - from);
    }
    ASSERT_EQ(containsCanonically(haystack, needle), naiveContainsCanonically(haystack, needle))
        << "[" << haystack << "] [" << needle << "]";
  }
}

// Hostile sizes give the same answers as small ones: a long run of marks
// is still one character, found whole and never in part.
TEST(ContainsCanonically, LongRunsOfMarks) {
  auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string value = "a" + repeat("\u0301", 400000);
  EXPECT_FALSE(containsCanonically(value, repeat("\u0301", 100000) + "x"));
  EXPECT_FALSE(containsCanonically(repeat("\u0301", 100000) + "x", value));
  EXPECT_FALSE(containsCanonically(value, "a"));
  EXPECT_TRUE(containsCanonically(value + "b", value));
  EXPECT_TRUE(containsCanonically("x" + value, value));
  // Marks of two classes in any order are one canonical order.
  const std::string mixed = "a" + repeat("\u0301\u0316", 50000);
  EXPECT_TRUE(containsCanonically("b " + mixed, "a" + repeat("\u0316", 50000) + repeat("\u0301", 50000)));
  EXPECT_FALSE(containsCanonically("b " + mixed, "a" + repeat("\u0316", 50000)));
}

// The decomposition against every line of the Unicode test data:
// c3 == NFD(c1) == NFD(c2) == NFD(c3) and c5 == NFD(c4) == NFD(c5). Each
// line once as it stands (ICU's road) and once behind a run of 40 marks and
// a starter, which sends the whole text down the sorting road.
TEST(DecomposeCanonically, NormalizationTestData) {
  // Compressed, as Debian ships it; where no bzcat can be run (the Windows
  // build under wine) HITNAME_NORMALIZATION_TEST names the file unpacked.
  const char* unpacked = std::getenv("HITNAME_NORMALIZATION_TEST");
  std::FILE* data = unpacked ? std::fopen(unpacked, "r")
                             : ::popen("bzcat /usr/share/unicode/NormalizationTest.txt.bz2 2>/dev/null", "r");
  ASSERT_NE(data, nullptr);
  auto utf8 = [](const std::string& field) {
    std::string out;
    std::istringstream hex(field);
    unsigned long c = 0;
    while (hex >> std::hex >> c) icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
    return out;
  };
  std::string longRun;
  for (int i = 0; i < 40; ++i) longRun += "\u0316";
  longRun += "a";
  std::size_t lines = 0;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, data)) {
    const std::string line = buffer;
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    std::vector<std::string> c;
    std::size_t from = 0;
    for (int i = 0; i < 5; ++i) {
      const auto to = line.find(';', from);
      if (to == std::string::npos) break;
      c.push_back(utf8(line.substr(from, to - from)));
      from = to + 1;
    }
    if (c.size() != 5) continue;
    ++lines;
    for (int i : {0, 1, 2}) ASSERT_EQ(decomposeCanonically(c[i]), c[2]) << line;
    for (int i : {3, 4}) ASSERT_EQ(decomposeCanonically(c[i]), c[4]) << line;
    for (int i : {0, 1, 2}) ASSERT_EQ(decomposeCanonically(longRun + c[i]), longRun + c[2]) << line;
    for (int i : {3, 4}) ASSERT_EQ(decomposeCanonically(longRun + c[i]), longRun + c[4]) << line;
  }
  if (unpacked)
    std::fclose(data);
  else
    ::pclose(data);
  if (lines == 0) GTEST_SKIP() << "NormalizationTest.txt (Debian package unicode-data) is not installed";
  EXPECT_GT(lines, 19000u);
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

// The segmentation against the Unicode test data: every line of
// GraphemeBreakTest.txt, "÷" marking a boundary and "×" none.
TEST(Characters, GraphemeBreakTestData) {
  std::ifstream data("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  if (!data) GTEST_SKIP() << "GraphemeBreakTest.txt (Debian package unicode-data) is not installed";
  std::size_t lines = 0;
  for (std::string line; std::getline(data, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream tokens(line);
    std::string text;
    std::vector<std::size_t> expected;
    for (std::string token; tokens >> token;) {
      if (token == "\u00F7") {
        expected.push_back(text.size());
      } else if (token != "\u00D7") {
        icu::UnicodeString(static_cast<UChar32>(std::stoul(token, nullptr, 16))).toUTF8String(text);
      }
    }
    if (text.empty()) continue;
    ++lines;
    EXPECT_EQ(characterBoundaries(text), expected) << line;
  }
  EXPECT_GT(lines, 500u);
}

}  // namespace
}  // namespace hitname::unicode
