#include "access/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>

namespace hitname::unicode {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Character iterators are costly to create and not thread-safe, so each
// thread keeps its own: one for a call, and one for a call made while the
// first still iterates (from a forEachCharacter visitor).
std::unique_ptr<icu::BreakIterator> makeCharacterIterator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> made(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) made.reset();
  return made;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

// The thread's iterator for the length of one call. Calls nested deeper
// than the two cached iterators get one of their own.
class IteratorUse {
 public:
  IteratorUse() {
    thread_local std::unique_ptr<icu::BreakIterator> cached[2] = {makeCharacterIterator(),
                                                                  makeCharacterIterator()};
    thread_local std::size_t depth = 0;
    depth_ = &depth;
    if (depth < 2) {
      iterator_ = cached[depth].get();
    } else {
      own_ = makeCharacterIterator();
      iterator_ = own_.get();
    }
    ++depth;
  }
  ~IteratorUse() { --*depth_; }
  IteratorUse(const IteratorUse&) = delete;
  IteratorUse& operator=(const IteratorUse&) = delete;

  icu::BreakIterator* get() const { return iterator_; }

 private:
  std::size_t* depth_ = nullptr;
  std::unique_ptr<icu::BreakIterator> own_;
  icu::BreakIterator* iterator_ = nullptr;
};

}  // namespace

bool isAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string decodeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      // Copy the whole ASCII run at once.
      std::size_t end = i + 1;
      while (end < n && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      out.append(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    // Length and the allowed range of the second byte (Unicode Table 3-7).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // Take the longest well-formed prefix; a broken one is one U+FFFD.
    std::size_t taken = 1;
    while (taken < length && i + taken < n) {
      const auto byte = static_cast<unsigned char>(bytes[i + taken]);
      const bool ok = taken == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
      if (!ok) break;
      ++taken;
    }
    if (taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out.append(kReplacement);
    }
    i += taken;
  }
  return out;
}

namespace {

// ICU's segmentation; false when the visitor stopped it.
bool forEachCharacterIcu(std::string_view text,
                         const std::function<bool(std::string_view character)>& visit) {
  if (text.empty()) return true;
  auto piece = [&](std::size_t from, std::size_t to) {
    return visit(text.substr(from, to - from));
  };
  const IteratorUse use;
  icu::BreakIterator* iterator = use.get();
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (iterator == nullptr || U_FAILURE(status)) {
    // Without ICU's iterator, fall back to code points.
    utext_close(utext);
    std::size_t from = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
      if (!piece(from, i)) return false;
      from = i;
    }
    return piece(from, text.size());
  }
  iterator->setText(utext, status);
  std::size_t from = 0;
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) {
    const auto to = static_cast<std::size_t>(at);
    if (to <= from) continue;
    if (!piece(from, to)) {
      utext_close(utext);
      return false;
    }
    from = to;
  }
  utext_close(utext);
  if (from < text.size()) return piece(from, text.size());
  return true;
}


// Code points that join no neighbour into a cluster except CR with LF:
// between two of them there is always a boundary (UAX #29 GB4, GB5, GB999),
// so texts made of them (ASCII, Latin, Greek, Cyrillic, Han, ...) need no
// segmentation engine.
bool isLoneCodePoint(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) return true;
  const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_OTHER || kind == U_GCB_CONTROL;
}

}  // namespace

void forEachCharacter(std::string_view text,
                      const std::function<bool(std::string_view character)>& visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  // The last character is held back until the next code point shows that
  // it does not extend it.
  int32_t held = 0, heldEnd = 0, at = 0;
  while (at < size) {
    int32_t next = at;
    UChar32 c = 0;
    U8_NEXT(bytes, next, size, c);
    if (!isLoneCodePoint(c)) {
      // Hand over to ICU from the held character: it starts at a boundary
      // preceded by a lone code point, which no segmentation rule looks
      // back across, so ICU finds the same boundaries as over the whole text.
      forEachCharacterIcu(text.substr(static_cast<std::size_t>(heldEnd > held ? held : at)), visit);
      return;
    }
    if (heldEnd > held) {
      const bool crLf = heldEnd - held == 1 && text[static_cast<std::size_t>(held)] == '\r' && c == '\n';
      if (crLf) {
        heldEnd = next;
        at = next;
        continue;
      }
      if (!visit(text.substr(static_cast<std::size_t>(held), static_cast<std::size_t>(heldEnd - held))))
        return;
    }
    held = at;
    heldEnd = next;
    at = next;
  }
  if (heldEnd > held)
    visit(text.substr(static_cast<std::size_t>(held), static_cast<std::size_t>(heldEnd - held)));
}

std::vector<std::size_t> characterBoundaries(std::string_view text, std::size_t atMost) {
  std::vector<std::size_t> boundaries;
  boundaries.push_back(0);
  if (atMost == 0) return boundaries;
  std::size_t end = 0;
  forEachCharacter(text, [&](std::string_view character) {
    end += character.size();
    boundaries.push_back(end);
    return boundaries.size() <= atMost;
  });
  return boundaries;
}

std::vector<std::size_t> characterBoundaries(std::string_view text) {
  return characterBoundaries(text, text.size());
}

namespace {

// The first code point of `text`, or a negative value when there is none.
UChar32 firstCodePoint(std::string_view text) {
  if (text.empty()) return -1;
  int32_t offset = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
  return c;
}

}  // namespace

bool startsWithWhiteSpace(std::string_view character) {
  const UChar32 c = firstCodePoint(character);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool attachesToPrevious(std::string_view character) {
  const UChar32 c = firstCodePoint(character);
  if (c < 0) return false;
  switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_ZWJ:
    case U_GCB_SPACING_MARK:
      return true;
    default:
      return false;
  }
}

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

std::string toLower(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

namespace {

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
