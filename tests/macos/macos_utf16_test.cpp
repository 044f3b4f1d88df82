// Platform text reaches the core through this conversion; a text with an
// unpaired surrogate must still arrive, with U+FFFD in its place.
#include "utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* what;
  std::u16string utf16;
  std::string utf8;
};

TEST(Utf8FromUtf16, ConvertsAndReplacesUnpairedSurrogates) {
  const Case cases[] = {
      {"empty", u"", ""},
      {"ascii", u"Save", "Save"},
      {"two-byte and three-byte", u"Grüße…", "Grüße…"},
      {"surrogate pair", u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
      {"lone high surrogate", std::u16string{u'a', 0xD83D, u'b'}, "a\xEF\xBF\xBD" "b"},
      {"lone low surrogate", std::u16string{u'a', 0xDE00, u'b'}, "a\xEF\xBF\xBD" "b"},
      {"high surrogate at the end", std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},
      {"reversed pair", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"NUL inside", std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(hitname::macos::utf8FromUtf16(c.utf16), c.utf8) << c.what;
}

}  // namespace
