// clean over any bytes and any limit, against a plain reference that
// segments the whole text and takes none of clean's shortcuts (the ASCII
// road, the early stop once a cut is certain).
//
// Properties: the result is absent exactly when the text holds nothing but
// separators; otherwise it is valid UTF-8, never empty, at most `limit`
// characters long, no character longer than 32 code points, starts and ends
// with a character that is not White_Space led, equals the reference, and
// cleaning it again changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "access/readers.h"
#include "access/unicode.h"
#include "service/service.h"
#include "support/checks.h"

using namespace hitname;
using fuzz::check;

namespace {

// The bound on one character as UAX #15 words it: the non-starters at the
// start and end of each code point's NFKD form, found by normalizing the
// code point alone; a code point goes when its leading ones would take the
// run over 30; a character left with more than 32 code points is U+FFFD.
std::string referenceBounded(std::string_view character, std::size_t& run) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  const icu::UnicodeString chars =
      icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
  icu::UnicodeString kept;
  int count = 0;
  for (int32_t i = 0; i < chars.length();) {
    const UChar32 c = chars.char32At(i);
    i += U16_LENGTH(c);
    const icu::UnicodeString form = nfkd->normalize(icu::UnicodeString(c), status);
    std::vector<bool> nonStarter;
    for (int32_t j = 0; j < form.length();) {
      const UChar32 part = form.char32At(j);
      j += U16_LENGTH(part);
      nonStarter.push_back(u_getCombiningClass(part) != 0);
    }
    std::size_t leading = 0, trailing = 0;
    while (leading < nonStarter.size() && nonStarter[leading]) ++leading;
    while (trailing < nonStarter.size() && nonStarter[nonStarter.size() - 1 - trailing]) ++trailing;
    if (run + leading > 30) continue;
    run = leading == nonStarter.size() ? run + leading : trailing;
    kept.append(c);
    ++count;
  }
  if (count > 32) {
    run = 0;
    return "\xEF\xBF\xBD";
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

std::optional<std::string> referenceClean(std::string_view raw, std::int64_t limit) {
  const std::string text = unicode::decodeUtf8(raw);
  std::string joined, word;
  auto endWord = [&] {
    if (word.empty()) return;
    if (!joined.empty()) joined.push_back(' ');
    joined += word;
    word.clear();
  };
  bool afterSeparator = false;
  std::size_t run = 0;
  unicode::forEachCharacter(text, [&](std::string_view character) {
    if (unicode::startsWithWhiteSpace(character)) {
      endWord();
      afterSeparator = true;
    } else if (afterSeparator && word.empty() && !joined.empty() &&
               unicode::attachesToPrevious(character)) {
      // Base-less marks that would fuse with the joining space belong to
      // the separator run.
    } else {
      if (word.empty()) run = 0;
      word.append(referenceBounded(character, run));
      afterSeparator = false;
    }
    return true;
  });
  endWord();
  if (joined.empty()) return std::nullopt;
  const std::vector<std::size_t> bounds = unicode::characterBoundaries(joined);
  if (static_cast<std::int64_t>(bounds.size() - 1) <= limit) return joined;
  return joined.substr(0, bounds[static_cast<std::size_t>(limit - 1)]) + "\xE2\x80\xA6";
}

std::string_view firstCharacter(std::string_view text) {
  std::string_view first;
  unicode::forEachCharacter(text, [&](std::string_view character) {
    first = character;
    return false;
  });
  return first;
}

std::string_view lastCharacter(std::string_view text) {
  std::string_view last;
  unicode::forEachCharacter(text, [&](std::string_view character) {
    last = character;
    return true;
  });
  return last;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareState();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the limit: mostly small ones, where cuts
  // happen, and now and then the largest, which never cuts.
  const unsigned selector = data[0] | data[1] << 8;
  const std::int64_t limit = selector == 0xFFFF ? kNoLimit : static_cast<std::int64_t>(selector % 200) + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  const std::optional<std::string> cleaned = clean(text, limit);
  const std::optional<std::string> expected = referenceClean(text, limit);
  check(cleaned == expected, "clean equals the reference");
  if (!cleaned) return 0;

  check(!cleaned->empty(), "never empty");
  check(fuzz::isValidUtf8(*cleaned), "valid UTF-8");
  check(static_cast<std::int64_t>(fuzz::characterCount(*cleaned)) <= limit, "within the limit");
  check(!unicode::startsWithWhiteSpace(firstCharacter(*cleaned)), "no white space first");

  check(!unicode::startsWithWhiteSpace(lastCharacter(*cleaned)), "no white space last");
  unicode::forEachCharacter(*cleaned, [](std::string_view character) {
    std::size_t codePoints = 0;
    for (const char c : character) codePoints += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    check(codePoints <= 32, "characters of at most 32 code points");
    return true;
  });
  check(clean(*cleaned, limit) == cleaned, "idempotent");
  return 0;
}
