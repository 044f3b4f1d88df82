// UTF-8 decoding, the properties of a character's first code point, and
// case mapping. Characters (grapheme clusters) are in unicode_characters.cpp,
// the bounds of a cleaned character in unicode_bounds.cpp, canonical
// equivalence in unicode_canonical.cpp.
#include "access/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "access/unicode_internal.h"

namespace hitname::unicode {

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

std::string toLower(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace hitname::unicode
