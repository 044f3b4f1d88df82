// Unicode helpers over UTF-8 text, built on ICU. Characters are extended
// grapheme clusters throughout.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hitname::unicode {

// True when every byte is below 0x80.
bool isAscii(std::string_view text);

// Valid UTF-8 from any bytes: each maximal ill-formed subsequence becomes
// U+FFFD.
std::string decodeUtf8(std::string_view bytes);

// Byte offsets of every character boundary of valid UTF-8 `text`,
// 0 and text.size() included.
std::vector<std::size_t> characterBoundaries(std::string_view text);

// The first `atMost` + 1 of those boundaries (all of them when the text has
// fewer characters): enough to cut a long text without segmenting all of it.
std::vector<std::size_t> characterBoundaries(std::string_view text, std::size_t atMost);

// Calls `visit` with each character of valid UTF-8 `text` in order, until it
// returns false. Keeps no list of boundaries, so long texts cost no memory.
void forEachCharacter(std::string_view text,
                      const std::function<bool(std::string_view character)>& visit);

// True when the first code point of `character` has White_Space.
bool startsWithWhiteSpace(std::string_view character);

// True when the first code point of `character` would join a character
// before it (Grapheme_Cluster_Break Extend, ZWJ or SpacingMark): a
// character that starts so holds combining marks with no base of their own.
bool attachesToPrevious(std::string_view character);

// The bounds that keep every cleaned character short in bytes. A run of
// non-starters (code points whose compatibility decomposition begins with
// a combining class other than 0) is cut after kMaxNonStarters, as in the
// Stream-Safe Text Format of UAX #15 (which would insert U+034F instead);
// a character that still holds more than kMaxCharacterCodePoints code
// points (joiners, variation selectors, spacing marks) becomes U+FFFD.
inline constexpr std::size_t kMaxNonStarters = 30;
inline constexpr std::size_t kMaxCharacterCodePoints = 32;

// Appends `character` (one character of valid UTF-8) to `out` within the
// bounds above. `nonStarters` is the number of non-starters at the end of
// `out` and is brought up to date; 0 when `out` ends in a starter. Returns
// false when nothing was appended (every code point was a non-starter over
// the bound). A character that meets the bounds is appended unchanged.
bool appendBounded(std::string& out, std::string_view character, std::size_t& nonStarters);

// Unicode default full lower-case mapping (root locale).
std::string toLower(std::string_view text);

// Normalization Form D of `text` (ill-formed bytes read as U+FFFD), in
// time n log n at worst, whatever the runs of combining marks.
std::string decomposeCanonically(std::string_view text);

// Case-sensitive search for `needle` in `haystack` comparing characters by
// canonical equivalence; a match must begin and end on character
// boundaries. The empty text is contained in nothing and contains nothing.
// Time about linear in both sizes (n log n for long runs of marks).
bool containsCanonically(std::string_view haystack, std::string_view needle);

}  // namespace hitname::unicode
