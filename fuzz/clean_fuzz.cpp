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

#include "access/readers.h"
#include "access/unicode.h"
#include "service/service.h"
#include "support/checks.h"
#include "support/clean_reference.h"

using namespace hitname;
using fuzz::check;

namespace {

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
  const std::optional<std::string> expected = fuzz::referenceClean(text, limit);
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
