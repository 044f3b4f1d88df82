// Canonical equivalence: decomposition (NFD) in n log n whatever the runs
// of combining marks, and search that compares characters canonically.
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <vector>

#include "access/unicode.h"
#include "access/unicode_internal.h"

namespace hitname::unicode {
namespace {

std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

// Calls `visit` with each code point of `text`; ill-formed bytes give
// U+FFFD, as ICU's UTF-8 conversion does.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < size;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, size, c);
    visit(c < 0 ? UChar32{0xFFFD} : c);
  }
}

// Longest stretch that ICU may put in canonical order by itself.
constexpr std::size_t kShortStretch = 32;

// True when no stretch of code points without a normalization boundary
// before them is longer than kShortStretch.
bool hasOnlyShortStretches(std::string_view text, const icu::Normalizer2& nfd) {
  std::size_t stretch = 0;
  bool shortOnly = true;
  forEachCodePoint(text, [&](UChar32 c) {
    stretch = c < 0x300 || nfd.hasBoundaryBefore(c) ? 0 : stretch + 1;
    if (stretch > kShortStretch) shortOnly = false;
  });
  return shortOnly;
}

// The canonical decomposition (NFD) of `text`, in UTF-16. ICU's normalizer
// puts each run of non-starters in canonical order by insertion, which is
// quadratic in the run's length (100,000 marks of two alternating classes
// take seconds). So a text with a long stretch without a normalization
// boundary is decomposed here instead: every code point replaced by its
// full canonical decomposition, then every run of non-starters stably
// sorted by combining class, which is the same order in n log n.
icu::UnicodeString decompose(std::string_view text, const icu::Normalizer2& nfd) {
  const icu::UnicodeString utf16 =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (hasOnlyShortStretches(text, nfd)) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = nfd.normalize(utf16, status);
    if (U_SUCCESS(status)) return out;
  }
  struct Unit {
    uint8_t combiningClass;
    UChar32 c;
  };
  std::vector<Unit> units;
  units.reserve(static_cast<std::size_t>(utf16.length()));
  icu::UnicodeString decomposition;
  auto add = [&](UChar32 c) { units.push_back({u_getCombiningClass(c), c}); };
  for (int32_t at = 0; at < utf16.length();) {
    const UChar32 c = utf16.char32At(at);
    at += U16_LENGTH(c);
    // Nothing below U+00C0 has a canonical decomposition or a combining class.
    if (c < 0xC0 || !nfd.getDecomposition(c, decomposition)) {
      add(c);
      continue;
    }
    for (int32_t i = 0; i < decomposition.length();) {
      const UChar32 part = decomposition.char32At(i);
      add(part);
      i += U16_LENGTH(part);
    }
  }
  auto byClass = [](const Unit& a, const Unit& b) { return a.combiningClass < b.combiningClass; };
  for (std::size_t i = 0; i < units.size();) {
    if (units[i].combiningClass == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < units.size() && units[end].combiningClass != 0) ++end;
    if (end - i > 1)
      std::stable_sort(units.begin() + static_cast<std::ptrdiff_t>(i),
                       units.begin() + static_cast<std::ptrdiff_t>(end), byClass);
    i = end;
  }
  icu::UnicodeString out;
  for (const Unit& unit : units) out.append(unit.c);
  return out;
}

// Calls `found` with the offset of every occurrence of `needle` (not
// empty) in `haystack`, in order, until it returns true; true when it did.
// Knuth-Morris-Pratt: time linear in both sizes whatever the texts hold.
template <typename Unit, typename Found>
bool findEach(std::basic_string_view<Unit> haystack, std::basic_string_view<Unit> needle,
              Found&& found) {
  const std::size_t m = needle.size();
  if (m > haystack.size()) return false;
  // fallback[i]: length of the longest proper border of needle[0, i).
  std::vector<std::size_t> fallback(m + 1, 0);
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fallback[k];
    if (needle[i] == needle[k]) ++k;
    fallback[i + 1] = k;
  }
  for (std::size_t i = 0, k = 0; i < haystack.size(); ++i) {
    while (k > 0 && haystack[i] != needle[k]) k = fallback[k];
    if (haystack[i] == needle[k]) ++k;
    if (k == m) {
      if (found(i + 1 - m)) return true;
      k = fallback[k];
    }
  }
  return false;
}

const icu::Normalizer2* nfdInstance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? nfd : nullptr;
}

}  // namespace

std::string decomposeCanonically(std::string_view text) {
  const icu::Normalizer2* nfd = nfdInstance();
  if (nfd == nullptr) return std::string(text);
  std::string out;
  decompose(text, *nfd).toUTF8String(out);
  return out;
}

bool containsCanonically(std::string_view haystack, std::string_view needle) {
  if (haystack.empty() || needle.empty()) return false;
  if (isAscii(haystack) && isAscii(needle)) {
    // ASCII is its own canonical form, and its only pair of code points
    // that do not meet at a character boundary is CR LF.
    auto splitsCrLf = [&](std::size_t at) {
      return at > 0 && at < haystack.size() && haystack[at - 1] == '\r' && haystack[at] == '\n';
    };
    return findEach(haystack, needle, [&](std::size_t at) {
      return !splitsCrLf(at) && !splitsCrLf(at + needle.size());
    });
  }
  const icu::Normalizer2* nfd = nfdInstance();
  if (nfd == nullptr) return false;
  const icu::UnicodeString hay = decompose(haystack, *nfd);
  // Decomposition never lowers the number of code points, so a needle with
  // more code points than the decomposed haystack has UTF-16 units cannot
  // fit: a long text is never decomposed just to be found in a short one.
  if (codePoints(needle) > static_cast<std::size_t>(hay.length())) return false;
  const icu::UnicodeString pin = decompose(needle, *nfd);
  if (pin.isEmpty()) return false;
  const std::u16string_view hayUnits(hay.getBuffer(), static_cast<std::size_t>(hay.length()));
  const std::u16string_view pinUnits(pin.getBuffer(), static_cast<std::size_t>(pin.length()));

  // A match must begin and end on character boundaries of the decomposed
  // haystack. There can be as many candidate matches as units, and a
  // boundary test from scratch inside a long character costs the length of
  // that character; so the haystack is segmented once, forward and only as
  // far as the candidates reach, and each test is a lookup.
  const IteratorUse use;
  icu::BreakIterator* iterator = use.get();
  if (iterator == nullptr) return findEach(hayUnits, pinUnits, [](std::size_t) { return true; });
  iterator->setText(hay);
  std::vector<bool> boundary(hayUnits.size() + 1, false);
  boundary[0] = true;
  std::size_t reached = 0;
  auto isBoundary = [&](std::size_t at) {
    while (reached < at) {
      const int32_t next = iterator->next();
      if (next == icu::BreakIterator::DONE) {
        reached = hayUnits.size();
        break;
      }
      reached = static_cast<std::size_t>(next);
      boundary[reached] = true;
    }
    return boundary[at];
  };
  return findEach(hayUnits, pinUnits,
                  [&](std::size_t at) { return isBoundary(at) && isBoundary(at + pinUnits.size()); });
}

}  // namespace hitname::unicode
