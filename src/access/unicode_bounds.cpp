// The bounds that keep every cleaned character short: runs of
// non-starters cut as in the Stream-Safe Text Format (UAX #15), characters
// of too many code points replaced.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>

#include "access/unicode.h"
#include "access/unicode_internal.h"

namespace hitname::unicode {
namespace {

// UAX #15: the non-starters at the start and at the end of the code
// point's compatibility decomposition (NFKD), and whether it holds nothing
// else.
struct NonStarterCounts {
  std::size_t leading = 0;
  std::size_t trailing = 0;
  bool onlyNonStarters = false;
};

const icu::Normalizer2* nfkdInstance() {
  static const icu::Normalizer2* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    return U_SUCCESS(status) ? nfkd : nullptr;
  }();
  return instance;
}

NonStarterCounts computeNonStarterCounts(UChar32 c) {
  NonStarterCounts counts;
  const icu::Normalizer2* nfkd = nfkdInstance();
  icu::UnicodeString decomposition;
  if (nfkd == nullptr || !nfkd->getDecomposition(c, decomposition)) decomposition = icu::UnicodeString(c);
  bool leadingRun = true;
  std::size_t length = 0;
  for (int32_t i = 0; i < decomposition.length();) {
    const UChar32 part = decomposition.char32At(i);
    i += U16_LENGTH(part);
    ++length;
    const bool nonStarter = u_getCombiningClass(part) != 0;
    if (nonStarter && leadingRun) ++counts.leading;
    if (!nonStarter) leadingRun = false;
    counts.trailing = nonStarter ? counts.trailing + 1 : 0;
  }
  counts.onlyNonStarters = length > 0 && counts.leading == length;
  return counts;
}

NonStarterCounts nonStarterCounts(UChar32 c) {
  // Below U+00A0 nothing decomposes and every code point is a starter.
  if (c < 0xA0) return {};
  // Latin, the common case after ASCII, from a table made once.
  constexpr UChar32 kTabled = 0x250;
  static const std::array<NonStarterCounts, kTabled> tabled = [] {
    std::array<NonStarterCounts, kTabled> table{};
    for (UChar32 i = 0; i < kTabled; ++i) table[static_cast<std::size_t>(i)] = computeNonStarterCounts(i);
    return table;
  }();
  if (c < kTabled) return tabled[static_cast<std::size_t>(c)];
  // A starter that no normalization changes (most letters of most scripts).
  const icu::Normalizer2* nfkd = nfkdInstance();
  if (nfkd != nullptr && nfkd->isInert(c)) return {};
  return computeNonStarterCounts(c);
}

}  // namespace

bool appendBounded(std::string& out, std::string_view character, std::size_t& nonStarters) {
  if (character.size() == 1) {
    // ASCII: a starter that does not decompose.
    out.push_back(character.front());
    nonStarters = 0;
    return true;
  }
  const std::size_t start = out.size();
  const std::size_t runBefore = nonStarters;
  std::size_t kept = 0;
  bool dropped = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
  const auto size = static_cast<int32_t>(character.size());
  // First pass: the counts, and whether anything goes. Most characters keep
  // every code point and are appended whole.
  for (int32_t at = 0; at < size;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, size, c);
    const NonStarterCounts counts = nonStarterCounts(c);
    // The drop rule of the Stream-Safe Text Format: a code point whose
    // leading non-starters would make the run longer than the bound goes.
    // Dropping leaves the counts of the kept text as they were, so a second
    // pass keeps everything.
    if (nonStarters + counts.leading > kMaxNonStarters) {
      dropped = true;
      continue;
    }
    nonStarters = counts.onlyNonStarters ? nonStarters + counts.leading : counts.trailing;
    ++kept;
  }
  if (kept > kMaxCharacterCodePoints) {
    // U+FFFD joins no neighbour into a character and is a starter, so the
    // characters around it and their counts stay as they were.
    out.append(kReplacement);
    nonStarters = 0;
    return true;
  }
  if (!dropped) {
    out.append(character);
    return kept > 0;
  }
  // Second pass: the same decisions, appending what stays.
  nonStarters = runBefore;
  for (int32_t at = 0; at < size;) {
    const int32_t from = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, size, c);
    const NonStarterCounts counts = nonStarterCounts(c);
    if (nonStarters + counts.leading > kMaxNonStarters) continue;
    nonStarters = counts.onlyNonStarters ? nonStarters + counts.leading : counts.trailing;
    out.append(character.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(at - from)));
  }
  return out.size() > start;
}
}  // namespace hitname::unicode
