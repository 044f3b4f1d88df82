#include "service/protocol.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "access/unicode.h"
#include "service/os.h"

namespace hitname {
namespace {

using unicode::isAscii;

// Calls `piece` with each piece of `text` between separators until it
// returns false. In ASCII text every byte is a character of its own (CR LF
// is the only multi-byte cluster, and a line holds no LF), so the byte scan
// is exactly the character comparison; other text goes through the
// grapheme segmentation, where a space that a combining mark or joiner
// follows, or a Prepend character precedes, is part of a larger character.
template <class Piece>
void forEachPiece(std::string_view text, char separator, Piece&& piece) {
  std::size_t start = 0;
  if (isAscii(text)) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != separator) continue;
      if (!piece(text.substr(start, i - start))) return;
      start = i + 1;
    }
  } else {
    // One character at a time and no list of boundaries, which for a long
    // line would take eight bytes per character; the walk also ends as
    // soon as the caller has the pieces it wants.
    bool more = true;
    unicode::forEachCharacter(text, [&](std::string_view character) {
      if (character.size() != 1 || character.front() != separator) return true;
      const auto at = static_cast<std::size_t>(character.data() - text.data());
      more = piece(text.substr(start, at - start));
      start = at + 1;
      return more;
    });
    if (!more) return;
  }
  piece(text.substr(start));
}

template <class T>
std::optional<T> parseDecimal(std::string_view field) {
  std::size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  if (i == field.size()) return std::nullopt;
  // Accumulated as a negative number so that the most negative value of
  // the width, which has no positive counterpart, fits.
  constexpr T lowest = std::numeric_limits<T>::min();
  T value = 0;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    // value * 10 - digit >= lowest; the division truncates toward zero,
    // which for this negative quotient is the ceiling the test needs.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 - digit);
  }
  if (!negative) {
    if (value == lowest) return std::nullopt;
    value = static_cast<T>(-value);
  }
  return value;
}

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '/': out.append("\\/"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
          out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// A reply must be UTF-8 whatever a text holds; a broken sequence is
// written as U+FFFD rather than costing the parent its reply.
void appendText(std::string& out, std::string_view text) {
  if (isAscii(text)) {
    appendEscaped(out, text);
  } else {
    appendEscaped(out, unicode::decodeUtf8(text));
  }
}

// The bytes at the end that begin a multi-byte UTF-8 character and stop
// before its end; 0 when the last character is whole (or a byte that no
// continuation could make whole).
std::size_t unfinishedCharacter(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;
    // Only C2..F4 begin a character of more than one byte.
    const std::size_t length = byte > 0xF4 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// Whether `piece`, a view into `text`, runs to its end.
bool reachesEnd(std::string_view piece, std::string_view text) {
  return piece.data() + piece.size() == text.data() + text.size();
}

}  // namespace

std::string_view lineText(std::string_view bytes, std::string& scratch, bool cut) {
  // A character the cut split would decode to U+FFFD, and could have made
  // a space before it part of a larger character: it goes whole.
  if (cut) bytes.remove_suffix(unfinishedCharacter(bytes));
  std::string_view text = bytes;
  if (!isAscii(bytes)) {
    scratch = unicode::decodeUtf8(bytes);
    text = scratch;
  }
  // A CR at the cut is not at the end of the line.
  if (!cut && !text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  forEachPiece(text, separator, [&](std::string_view piece) {
    pieces.push_back(piece);
    return true;
  });
  return pieces;
}

std::optional<std::int64_t> parseInt64(std::string_view field) {
  return parseDecimal<std::int64_t>(field);
}

std::optional<std::int32_t> parseInt32(std::string_view field) {
  return parseDecimal<std::int32_t>(field);
}

// A value beyond the range of a double (1e999, 1e-999) is taken as strtod
// gives it: an infinity, or zero or a denormal; the hit test then finds no
// window there and the request is answered with a null target.
std::optional<double> parseDouble(std::string_view field) {
  if (field.empty()) return std::nullopt;
  switch (field.front()) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
      return std::nullopt;
    default:
      break;
  }
  // The common decimal forms without strtod: from_chars reads the same
  // grammar minus a leading plus sign and hexadecimal, and rounds
  // correctly as strtod does, so a field it takes whole has the same value.
  // Anything else, out of range included, goes to strtod.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  {
    std::string_view body = field;
    if (body.size() > 1 && body[0] == '+' && body[1] != '-' && body[1] != '+') body.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc() && end == body.data() + body.size()) return value;
  }
#endif  // Standard libraries without floating-point from_chars use strtod alone.
  // strtod stops at a NUL, which would hide whatever follows it.
  if (field.find('\0') != std::string_view::npos) return std::nullopt;

  std::array<char, 64> small;
  std::string large;
  char* text = small.data();
  if (field.size() < small.size()) {
    std::memcpy(small.data(), field.data(), field.size());
    small[field.size()] = '\0';
  } else {
    large.assign(field);
    text = large.data();
  }
  char* end = nullptr;
  const double value = os::strtodInCLocale(text, &end);
  if (end != text + field.size()) return std::nullopt;
  return value;
}

std::set<std::int64_t> parseSkip(std::string_view field, bool cut) {
  std::set<std::int64_t> skip;
  if (field.empty()) return skip;
  forEachPiece(field, ',', [&](std::string_view piece) {
    // The piece at the cut may be the start of a longer number.
    if (cut && reachesEnd(piece, field)) return true;
    if (const auto number = parseInt64(piece)) skip.insert(*number);
    return true;
  });
  return skip;
}

std::optional<Request> parseRequest(std::string_view text, bool cut) {
  // A separator at the cut may have been joined by a mark in the bytes
  // that were dropped, and so not have been one.
  if (cut && !text.empty() && (text.back() == ' ' || text.back() == ',')) text.remove_suffix(1);
  // Only the first five fields mean anything; the rest is never looked at.
  std::array<std::string_view, 5> fields;
  std::size_t count = 0;
  forEachPiece(text, ' ', [&](std::string_view piece) {
    fields[count++] = piece;
    return count < fields.size();
  });
  if (count < 4) return std::nullopt;
  // Cut within the first four fields: one of them may have gone on.
  if (cut && count == 4) return std::nullopt;

  Request request;
  const auto id = parseInt64(fields[0]);
  if (!id) return std::nullopt;
  const auto x = parseDouble(fields[1]);
  if (!x) return std::nullopt;
  const auto y = parseDouble(fields[2]);
  if (!y) return std::nullopt;
  const auto ownPid = parseInt32(fields[3]);
  if (!ownPid) return std::nullopt;
  request.id = *id;
  request.x = *x;
  request.y = *y;
  request.ownPid = *ownPid;
  if (count == 5) request.skip = parseSkip(fields[4], cut && reachesEnd(fields[4], text));
  return request;
}

void appendReply(std::string& out, std::int64_t id, const std::optional<Description>& target) {
  out.append("{\"id\":");
  std::array<char, 24> digits;
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), id);
  out.append(digits.data(), written.ptr);
  out.append(",\"target\":");
  if (!target) {
    out.append("null");
  } else {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : *target) {
      if (!first) out.push_back(',');
      first = false;
      appendText(out, key);
      out.push_back(':');
      appendText(out, value);
    }
    out.push_back('}');
  }
  out.push_back('}');
}

}  // namespace hitname
