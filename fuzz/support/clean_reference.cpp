#include "support/clean_reference.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

#include "access/unicode.h"

namespace hitname::fuzz {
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

}  // namespace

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

}  // namespace hitname::fuzz
