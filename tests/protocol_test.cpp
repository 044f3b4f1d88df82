// The line protocol: line text, splitting, field grammar, request parsing,
// the reply writer and the line reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access/unicode.h"
#include "service/lines.h"
#include "service/protocol.h"

namespace hitname {
namespace {

using namespace std::string_literals;

// The ends of the id range, used to check that parsing and printing both reach them without
// overflow.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Invalid bytes become U+FFFD, and a single CR at the very end is removed. "a\r\r" therefore keeps
// one CR, and a CR inside the line stays. A truncated sequence before the final CR is replaced on
// its own and does not swallow the CR.
TEST(LineText, DecodesAndRemovesOneFinalCarriageReturn) {
  struct Case {
    std::string bytes, text;
  };
  // Rows with a NUL use the s suffix, since a plain literal would end at the NUL when converted to
  // std::string.
  const Case cases[] = {
      {"17 1 2 3", "17 1 2 3"},
      {"17 1 2 3\r", "17 1 2 3"},  // CR LF, or a last line ending in CR
      {"a\r\r", "a\r"},
      {"a\rb", "a\rb"},
      {"", ""},
      {"\r", ""},
      {"a\xff b", "a\xEF\xBF\xBD b"},
      {"\xE2\x82\r", "\xEF\xBF\xBD"},  // truncated sequence, then the CR
      {"a\0b"s, "a\0b"s},
      {"caf\xC3\xA9\r", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    std::string scratch;
    EXPECT_EQ(lineText(c.bytes, scratch), c.text) << testing::PrintToString(c.bytes);
  }
}

// The first bytes of a longer line: what follows the cut is unknown, so a
// character it split goes whole (its U+FFFD could hide that it joined what
// came before), and a CR there is not the end of the line.
TEST(LineText, OfACutLineDropsTheCharacterTheCutSplit) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"17 1 2 3", "17 1 2 3"},
      {"a\r", "a\r"},
      {"a \xCC", "a "},                    // U+0301 cut after its first byte
      {"a\xE2\x82", "a"},
      {"a\xF0\x9F\x91", "a"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},       // whole
      {"a\xF0\x9F\x91\xA9", "a\xF0\x9F\x91\xA9"},
      {"a\xff", "a\xEF\xBF\xBD"},          // no continuation makes these whole
      {"a\xA9", "a\xEF\xBF\xBD"},
      {"\xC3", ""},
  };
  for (const auto& c : cases) {
    std::string scratch;
    EXPECT_EQ(lineText(c.bytes, scratch, true), c.text) << testing::PrintToString(c.bytes);
  }
}

// A separator counts only if it is a whole character by itself. A space followed by U+0301 forms
// one character with it and does not split, so the text around it stays in one piece. Each real
// separator adds one piece, empty ones included: "a  b" gives "a", "" and "b", and empty text
// gives one empty piece.
TEST(SplitAt, SeparatesAtWholeCharacters) {
  struct Case {
    std::string text;
    char separator;
    std::vector<std::string> pieces;
  };
  // Some literals are broken in two after a hex escape because the next letter, such as b, is
  // itself a hex digit and would be read as part of the escape.
  const Case cases[] = {
      {"", ' ', {""}},
      {"a b", ' ', {"a", "b"}},
      {" a", ' ', {"", "a"}},
      {"a ", ' ', {"a", ""}},
      {"a  b", ' ', {"a", "", "b"}},
      {" ", ' ', {"", ""}},
      {"a\tb c", ' ', {"a\tb", "c"}},
      {"a\rb c", ' ', {"a\rb", "c"}},
      {"\xC3\xA9 b", ' ', {"\xC3\xA9", "b"}},                  // non-ASCII line, plain space
      {"a \xCC\x81" "b c", ' ', {"a \xCC\x81" "b", "c"}},      // space + U+0301 joins
      {"a \xE2\x80\x8D" "b c", ' ', {"a \xE2\x80\x8D" "b", "c"}},  // space + ZWJ joins
      {"a\xD8\x80 b c", ' ', {"a\xD8\x80 b", "c"}},            // Prepend U+0600 takes the space in
      {"88,,93,x,+5", ',', {"88", "", "93", "x", "+5"}},
      {"1,\xCC\x81" "2,3", ',', {"1,\xCC\x81" "2", "3"}},      // comma + U+0301 joins
  };
  for (const auto& c : cases) {
    const auto pieces = splitAt(c.text, c.separator);
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces)
        << testing::PrintToString(c.text);
  }
}

// The byte scan for ASCII text must split exactly where the grapheme
// segmentation would.
TEST(SplitAt, AsciiShortcutMatchesCharacterSegmentation) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(1234);
  // CR and LF are both included because together they form a single two-byte character, the one
  // case in pure ASCII where bytes and characters differ.
  const std::string alphabet = " ,\r\n\t\v\f\x01" "\x7f" "a1+-.";
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 11, so empty texts are covered too.
    std::string text(random() % 12, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    for (const char separator : {' ', ','}) {
      std::vector<std::string> reference;
      std::size_t start = 0;
      // The boundaries are byte offsets, and each neighbouring pair encloses one character. For
      // "a,b" they are 0, 1, 2, 3: the pair 1-2 is one byte long and equals the comma, so "a" is
      // cut off and the next piece starts at 2.
      const auto bounds = unicode::characterBoundaries(text);
      for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        if (bounds[b + 1] - bounds[b] == 1 && text[bounds[b]] == separator) {
          reference.push_back(text.substr(start, bounds[b] - start));
          start = bounds[b + 1];
        }
      }
      // The rest is added even when it is empty, so "a," gives "a" and "", as splitAt() must.
      reference.push_back(text.substr(start));
      const auto pieces = splitAt(text, separator);
      ASSERT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), reference)
          << testing::PrintToString(text);
    }
  }
}

// Any bytes at all: a line is dropped or answered, and an answer is one
// line of valid JSON.
TEST(ParseRequest, AnyBytesGiveADefinedOutcome) {
  std::mt19937 random(99);
  // The pieces mix number fragments, separators, bytes that are not valid UTF-8, joining
  // characters and a value just above the 64-bit range. Fields made only of these would rarely
  // parse, hence the separate list of good numbers.
  const std::string pieces[] = {"1", "-", "+", ".", "e", "x", "0x", "nan", "inf", " ", ",", "\r", "\0"s,
                                "\xff", "\xC3", "\xA9", "\xCC\x81", "\xD8\x80", "9223372036854775808", "\t"};
  const std::string numbers[] = {"1", "17", "-3", "+0", "0x1p4", ".5", "2147483647"};
  int answered = 0;
  for (int round = 0; round < 20000; ++round) {
    // Three to six fields of one or two pieces each, so that many lines parse.
    std::string bytes;
    for (auto fields = 3 + random() % 4; fields > 0; --fields) {
      const bool twoPieces = random() % 4 == 0;
      for (int n = twoPieces ? 2 : 1; n > 0; --n)
        bytes += random() % 2 ? numbers[random() % std::size(numbers)] : pieces[random() % std::size(pieces)];
      // No space follows the last field, so the number of separators added here is one less than
      // the number of fields.
      if (fields > 1) bytes += ' ';
    }
    std::string scratch;
    const auto request = parseRequest(lineText(bytes, scratch));
    // A dropped line is a valid outcome; only accepted ones go on to the reply check.
    if (!request) continue;
    ++answered;
    std::string out;
    // The raw bytes are used as the target's text, so the writer also has to cope with invalid
    // UTF-8, NUL and CR. nlohmann's parse throws on malformed JSON, which fails the test.
    appendReply(out, request->id, Description{{"app", bytes}});
    ASSERT_EQ(out.find('\n'), std::string::npos);
    ASSERT_EQ(nlohmann::json::parse(out)["id"], request->id);
  }
  // Without this floor the test would also pass if parseRequest() refused every line.
  EXPECT_GT(answered, 100);
}

// One optional sign and then ASCII digits, with nothing before or after. The limit is on the value
// and not on the length: a long run of leading zeros is fine, while 2147483648 fits parseInt64()
// but gives nothing from parseInt32(). Out-of-range values are refused, never wrapped or clamped.
TEST(DecimalInteger, AcceptsSignDigitsWithinWidthOnly) {
  struct Case {
    std::string field;
    std::optional<std::int64_t> as64;
    std::optional<std::int32_t> as32;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"+007", 7, 7},
      {"-5", -5, -5},
      {"-0", 0, 0},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", 2147483648, std::nullopt},
      {"-2147483648", -2147483648LL, std::numeric_limits<std::int32_t>::min()},
      {"-2147483649", -2147483649LL, std::nullopt},
      {"9223372036854775807", kMax64, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775808", kMin64, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"000000000000000000000009223372036854775807", kMax64, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1_000", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"1\0"s, std::nullopt, std::nullopt},
      {"\xD9\xA1", std::nullopt, std::nullopt},  // ARABIC-INDIC DIGIT ONE
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInt64(c.field), c.as64) << testing::PrintToString(c.field);
    EXPECT_EQ(parseInt32(c.field), c.as32) << testing::PrintToString(c.field);
  }
}

// The accepted forms are those of strtod, hexadecimal, infinities and NaN included, as long as the
// whole field is used up. The exception is leading white space: strtod would skip it, but here "
// 5" is refused. An embedded NUL is refused too, although strtod would stop there and report 5.
TEST(FloatingPoint, AcceptsWhatStrtodConsumesWhole) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string field;
    std::optional<double> value;  // NaN stands for "some NaN"
  };
  // Values outside the range of a double are kept: 1e999 becomes infinity and 1e-999 becomes 0. In
  // the long row the digit 1 stands in decimal place 101, so the exponent 101 brings it back to
  // exactly 1.
  const Case cases[] = {
      {"512", 512},
      {"512.5", 512.5},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1E+2", 100},
      {"-1e-3", -0.001},
      {"+1.5", 1.5},
      {"-.5", -0.5},
      {"+inf", inf},
      {"0.1", 0.1},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"+-5", std::nullopt},
      {"++5", std::nullopt},
      {"-+5", std::nullopt},
      {"--5", std::nullopt},
      {"0x1p4", 16},
      {"0X1.8P1", 3},
      {"inf", inf},
      {"-INFINITY", -inf},
      {"nan", NAN},
      {"NaN(123)", NAN},
      {"1e999", inf},  // beyond a double: taken as strtod gives it
      {"1e-999", 0},
      {"0." + std::string(100, '0') + "1e101", 1},  // longer than the stack buffer
      {"1,5", std::nullopt},
      {"5.0.1", std::nullopt},
      {" 5", std::nullopt},
      {"\t5", std::nullopt},
      {"\n5", std::nullopt},
      {"5 ", std::nullopt},
      {"", std::nullopt},
      {"5\0"s, std::nullopt},
      {"5\0" "0"s, std::nullopt},
      {"1e", std::nullopt},
      {"0x", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"nan(", std::nullopt},
      {"5\xCC\x81", std::nullopt},
      {"\xC2\xA0" "5", std::nullopt},  // NO-BREAK SPACE is not skipped either
  };
  for (const auto& c : cases) {
    const auto value = parseDouble(c.field);
    SCOPED_TRACE(testing::PrintToString(c.field));
    ASSERT_EQ(value.has_value(), c.value.has_value());
    // Both sides are empty here, and the dereferences below need a value.
    if (!value) continue;
    // NaN compares unequal to itself, so these rows can only be checked with isnan.
    if (std::isnan(*c.value)) {
      EXPECT_TRUE(std::isnan(*value));
    } else {
      EXPECT_DOUBLE_EQ(*value, *c.value);
    }
  }
}

// Whatever road a field takes inside, its value is the one strtod gives.
TEST(FloatingPoint, AgreesWithStrtodOnRandomFields) {
  std::mt19937 random(5);
  // There is no white space in here, since strtod would skip it at the front and parseDouble()
  // would not, and the two would rightly disagree. Digits are repeated to make them frequent
  // enough for many fields to be numbers.
  const std::string alphabet = "0123456789012345678901234567890123456789..eE+-xXpPaf";
  for (int round = 0; round < 20000; ++round) {
    // At least one character is needed: for an empty field strtod's end pointer would equal the
    // field's end and look like a full match.
    std::string field(1 + random() % 24, '0');
    for (char& c : field) c = alphabet[random() % alphabet.size()];
    char* end = nullptr;
    const double expected = std::strtod(field.c_str(), &end);
    // If strtod converts nothing it sets `end` to the start, which makes this false as well.
    const bool whole = end == field.c_str() + field.size();
    const auto value = parseDouble(field);
    ASSERT_EQ(value.has_value(), whole) << field;
    if (value) {
      // Comparing bytes is stricter than ==: it also tells -0.0 from 0.0.
      ASSERT_EQ(std::memcmp(&*value, &expected, sizeof expected), 0) << field;
    }
  }
}

// The pieces between commas are judged one by one, and a bad one is dropped without harming its
// neighbours: "88,,93,x,+5" loses the empty piece and the x. Equal numbers written differently
// fall together, so "1,1,01" leaves just 1.
TEST(SkipField, KeepsGoodPiecesAndDropsTheRest) {
  struct Case {
    std::string field;
    std::set<std::int64_t> skip;
  };
  const Case cases[] = {
      {"", {}},
      {"88,,93,x,+5", {5, 88, 93}},
      {",5,", {5}},
      {",,", {}},
      {"1,1,01", {1}},
      {"9223372036854775808,-9223372036854775808", {kMin64}},
      {"1 2,3", {3}},
      {"7,\xCC\x81" "8,9", {9}},  // the joined comma does not separate, and 7,U+0301 8 is no number
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseSkip(c.field), c.skip) << testing::PrintToString(c.field);
}

// Whole lines from their bytes, as the loop sees them.
TEST(ParseRequest, FollowsTheLineGrammar) {
  struct Case {
    std::string bytes;
    std::optional<Request> request;
  };
  const auto req = [](std::int64_t id, double x, double y, Pid pid, std::set<std::int64_t> skip = {}) {
    return std::optional<Request>(Request{id, x, y, pid, std::move(skip)});
  };
  // Two spaces in a row enclose an empty field. After the pid that field is an empty skip list, so
  // "612  88,93" skips nothing because 88,93 has become the sixth field. Earlier in the line it
  // takes the place of a number and the line is dropped. With "\r\r" one CR survives lineText()
  // and spoils the pid.
  const Case cases[] = {
      {"17 512.5 300 612", req(17, 512.5, 300, 612)},
      {"17 512.5 300 612 ", req(17, 512.5, 300, 612)},
      {"17 512.5 300 612\r", req(17, 512.5, 300, 612)},
      {"17 512.5 300 612 88,93", req(17, 512.5, 300, 612, {88, 93})},
      {"17 512.5 300 612  88,93", req(17, 512.5, 300, 612)},
      {"17 512.5 300 612 88,,93,x,+5 99", req(17, 512.5, 300, 612, {5, 88, 93})},
      {"1 2 3 4 5 6 7 8", req(1, 2, 3, 4, {5})},
      {"+007 .5 5. -2147483648", req(7, 0.5, 5, std::numeric_limits<Pid>::min())},
      {"-9223372036854775808 0x1p4 1e3 0", req(kMin64, 16, 1000, 0)},
      {"9 1 2 3 \xC3\xA9,4", req(9, 1, 2, 3, {4})},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"17 512.5 300", std::nullopt},
      {" 17 512.5 300 612", std::nullopt},
      {"17  512.5 300 612", std::nullopt},
      {"17 512.5  300 612", std::nullopt},
      {"17 512.5 300  612", std::nullopt},
      {"17 512.5 300\t612", std::nullopt},
      {"17 512.5 300 612 \xCC\x81", std::nullopt},  // the space joins the 4th field
      {"17 512.5 300 612\r\r", std::nullopt},
      {"9223372036854775808 1 2 3", std::nullopt},
      {"1 1 2 2147483648", std::nullopt},
      {"1 1,5 2 3", std::nullopt},
      {"1 2 5.0.1 3", std::nullopt},
      {"1 5\0 2 3"s, std::nullopt},
      {"1\xff 1 2 3", std::nullopt},
      {"x 1 2 3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // Declared before the request and outside the call, so it lives until the request has been
    // checked.
    std::string scratch;
    const auto request = parseRequest(lineText(c.bytes, scratch));
    ASSERT_EQ(request.has_value(), c.request.has_value());
    if (!request) continue;
    EXPECT_EQ(request->id, c.request->id);
    EXPECT_DOUBLE_EQ(request->x, c.request->x);
    EXPECT_DOUBLE_EQ(request->y, c.request->y);
    EXPECT_EQ(request->ownPid, c.request->ownPid);
    EXPECT_EQ(request->skip, c.request->skip);
  }
}

// The first bytes of a longer line (the reader keeps kLineKept): answered
// from what is certain. The piece that reaches the cut may go on in the
// dropped bytes, and so may a separator right at it (a combining mark
// there would join it); both go. A cut in the first four fields leaves
// the line without a reply, a cut in skip loses that piece only.
TEST(ParseRequest, ReadsACutLineAsFarAsItIsCertain) {
  struct Case {
    std::string bytes;
    std::optional<std::set<std::int64_t>> skip;  // nothing: no reply
  };
  const Case cases[] = {
      {"17 1 2 3 88,93", {{88}}},             // 93 may be the start of 930
      {"17 1 2 3 88,93,", {{88}}},            // the comma may be joined by a mark
      {"17 1 2 3 88,93 ", {{88}}},
      {"17 1 2 3 88,93 x", {{88, 93}}},       // cut after the fifth field
      {"17 1 2 3 88,93 4 ", {{88, 93}}},
      {"17 1 2 3 88,\xCC", {{}}},             // 88,U+0301... is no number
      {"17 1 2 3 88,9\r", {{88}}},            // the CR is not the end of the line
      {"17 1 2 3 \xC3\xA9,4,5", {{4}}},
      {"17 1 2 3 ", std::nullopt},           // the space may join the 4th field
      {"17 1 2 3 \xCC", std::nullopt},
      {"17 1 2 3", std::nullopt},            // the pid may go on
      {"17 1 2 3\r", std::nullopt},
      {"17 1 2", std::nullopt},
      {"17 1", std::nullopt},
      {"x 1 2 3 4", std::nullopt},           // bad fixed fields stay bad
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::string scratch;
    const auto request = parseRequest(lineText(c.bytes, scratch, true), true);
    ASSERT_EQ(request.has_value(), c.skip.has_value());
    if (!request) continue;
    EXPECT_EQ(request->id, 17);
    EXPECT_DOUBLE_EQ(request->x, 1);
    EXPECT_DOUBLE_EQ(request->y, 2);
    EXPECT_EQ(request->ownPid, 3);
    EXPECT_EQ(request->skip, *c.skip);
  }
}

// appendReply() adds to the string it is given, so starting from an empty one leaves exactly one
// reply. The expected lines show that it adds no line feed of its own.
std::string reply(std::int64_t id, const std::optional<Description>& target) {
  std::string out;
  appendReply(out, id, target);
  return out;
}

// Lines are compared as text, so key order and the absence of spaces count too. No target is
// written as null, and keys that were not given do not appear.
TEST(Reply, IsCompactJsonWithTheIdAndTarget) {
  struct Case {
    std::int64_t id;
    std::optional<Description> target;
    std::string line;
  };
  const Case cases[] = {
      {17, std::nullopt, R"({"id":17,"target":null})"},
      {-5, std::nullopt, R"({"id":-5,"target":null})"},
      {kMin64, std::nullopt, R"({"id":-9223372036854775808,"target":null})"},
      {kMax64, std::nullopt, R"({"id":9223372036854775807,"target":null})"},
      {1, Description{{"app", "Files"}}, R"({"id":1,"target":{"app":"Files"}})"},
      {1,
       Description{{"app", "A"}, {"window", "W"}, {"name", "N"}, {"role", "button"}, {"context", "C"}},
       R"({"id":1,"target":{"app":"A","window":"W","name":"N","role":"button","context":"C"}})"},
      {2, Description{{"app", "a/b"}}, R"({"id":2,"target":{"app":"a\/b"}})"},
      {3, Description{{"app", "say \"hi\" \\"}}, R"({"id":3,"target":{"app":"say \"hi\" \\"}})"},
      {4, Description{{"app", "\n\r\t\b\f\x01\x1f\x7f"s + '\0'}},
       R"({"id":4,"target":{"app":"\n\r\t\b\f\u0001\u001f)" "\x7f" R"(\u0000"}})"},
      {5, Description{{"app", "Caf\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80 \xE2\x80\xA8"}},
       R"({"id":5,"target":{"app":"Caf)" "\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80 \xE2\x80\xA8" R"("}})"},
      {6, Description{{"app", "a\xff" "b"}}, R"({"id":6,"target":{"app":"a)" "\xEF\xBF\xBD" R"(b"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply(c.id, c.target), c.line);
}

// Whatever a text holds, the reply is one line of JSON that reads back to it.
TEST(Reply, ReadsBackAsJson) {
  // Every ASCII character except NUL, which has its own entry in `texts`.
  std::string every;
  for (int c = 1; c < 0x80; ++c) every.push_back(static_cast<char>(c));
  const std::string texts[] = {every, "\0"s, "\\/\"", "\xE2\x80\xA8\xE2\x80\xA9", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"};
  for (const auto& text : texts) {
    const std::string line = reply(42, Description{{"app", text}, {"name", text}});
    // The text itself contains a line feed, so this proves it was escaped; a bare one would cut
    // the reply in two for whoever reads it by lines.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["id"], 42);
    EXPECT_EQ(json["target"]["app"], text);
    EXPECT_EQ(json["target"]["name"], text);
  }
}

// Lines from a descriptor, whatever the sizes of the reads that bring them.
// Each line's bytes and whether it was cut.
std::vector<std::pair<std::string, bool>> readLines(const std::string& input, std::size_t writeSize,
                                                    std::size_t kept) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += writeSize) {
      const std::size_t n = std::min(writeSize, input.size() - at);
      EXPECT_EQ(write(fds[1], input.data() + at, n), static_cast<ssize_t>(n));
    }
    close(fds[1]);
  });
  LineReader reader;
  reader.fd = fds[0];
  reader.kept = kept;
  std::vector<std::pair<std::string, bool>> lines;
  while (const auto line = nextLine(reader)) lines.emplace_back(line->bytes, line->cut);
  writer.join();
  close(fds[0]);
  return lines;
}

std::vector<std::string> readAllLines(const std::string& input, std::size_t writeSize) {
  std::vector<std::string> lines;
  for (auto& [bytes, cut] : readLines(input, writeSize, kLineKept)) lines.push_back(std::move(bytes));
  return lines;
}

TEST(LineReader, SplitsAtLineFeedsAndKeepsTheLastLine) {
  const std::string longLine(kLineKept, 'x');  // as long as a line is kept
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r", {"a\r", "b\r"}},
      {"a\0b\n"s, {"a\0b"s}},
      {"s\n" + longLine + "\nt", {"s", longLine, "t"}},
      {longLine, {longLine}},
  };
  for (const std::size_t writeSize : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
    for (const auto& c : cases) {
      if (writeSize == 1 && c.input.size() > 100000) continue;  // too slow byte by byte
      EXPECT_EQ(readAllLines(c.input, writeSize), c.lines)
          << "write size " << writeSize << ", input of " << c.input.size() << " bytes";
    }
  }
}

// A line longer than the reader keeps: its first bytes, marked cut, and
// the next line as it came, whatever the reads look like.
TEST(LineReader, KeepsTheFirstBytesOfALongerLine) {
  struct Case {
    std::size_t kept;
    std::string input;
    std::vector<std::pair<std::string, bool>> lines;  // bytes, cut
  };
  const std::string huge(3 * kLineKept + 5, 'y');
  const Case cases[] = {
      {8, "12345678\nab", {{"12345678", false}, {"ab", false}}},  // exactly the bound
      {8, "123456789\nab", {{"12345678", true}, {"ab", false}}},  // one byte over
      {8, "1234567\r\n", {{"1234567\r", false}}},
      {8, "12345678", {{"12345678", false}}},                   // a last line without LF
      {8, "123456789", {{"12345678", true}}},
      {8, "a\n" + std::string(100000, 'z') + "\nb\nc", {{"a", false}, {"zzzzzzzz", true}, {"b", false}, {"c", false}}},
      {8, std::string(100000, 'z'), {{"zzzzzzzz", true}}},
      {0, "ab\n\nc", {{"", true}, {"", false}, {"", true}}},
      {kLineKept, std::string(kLineKept, 'x') + "\n", {{std::string(kLineKept, 'x'), false}}},
      {kLineKept, std::string(kLineKept + 1, 'x') + "\nq", {{std::string(kLineKept, 'x'), true}, {"q", false}}},
      {kLineKept, huge + "\n" + huge, {{huge.substr(0, kLineKept), true}, {huge.substr(0, kLineKept), true}}},
  };
  for (const std::size_t writeSize : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
    for (const auto& c : cases) {
      if (writeSize == 1 && c.input.size() > 100000) continue;  // too slow byte by byte
      EXPECT_EQ(readLines(c.input, writeSize, c.kept), c.lines)
          << "write size " << writeSize << ", keeping " << c.kept << ", input of " << c.input.size() << " bytes";
    }
  }
}

// A directory can be opened for reading but not read, which gives a real error without any mock.
// The error ends the input just as end of file does, and asking again still gives nothing.
TEST(LineReader, EndsOnAReadError) {
  LineReader reader;
  reader.fd = open("/", O_RDONLY | O_DIRECTORY);  // read(2) fails with EISDIR
  ASSERT_GE(reader.fd, 0);
  EXPECT_FALSE(nextLine(reader).has_value());
  EXPECT_FALSE(nextLine(reader).has_value());
  close(reader.fd);
}

}  // namespace
}  // namespace hitname
