#include "access/readers.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "access/platform.h"
#include "access/unicode.h"

namespace hitname {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// The ASCII members of White_Space: TAB, LF, VT, FF, CR and SPACE. The
// C0 separators U+001C..U+001F are not White_Space.
bool isAsciiWhiteSpace(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

std::int64_t effectiveLimit(std::int64_t limit) {
  if (limit < 0) return nameLimit;
  return limit;
}

// Cuts `joined` (collapsed, non-empty, valid UTF-8) to `limit` characters
// when it is longer. Counting needs a segmentation pass, so it is skipped
// whenever the byte length already proves the text short enough.
std::string cut(std::string joined, std::int64_t limit) {
  // Every caller passes at least 1; a smaller limit is treated as 1 so the
  // result is never empty and never more than one character.
  if (limit < 1) limit = 1;
  if (static_cast<std::uint64_t>(limit) >= joined.size()) return joined;

  bool ascii = true;
  for (const char c : joined)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    // Collapsed ASCII holds no CR, so every byte is one character.
    joined.resize(static_cast<std::size_t>(limit - 1));
    joined.append(kEllipsis);
    return joined;
  }

  const std::vector<std::size_t> bounds = unicode::characterBoundaries(joined);
  const auto characters = static_cast<std::uint64_t>(bounds.size() - 1);
  if (characters <= static_cast<std::uint64_t>(limit)) return joined;
  joined.resize(bounds[static_cast<std::size_t>(limit - 1)]);
  joined.append(kEllipsis);
  return joined;
}

// Any UTF-8, one extended grapheme cluster at a time; a cluster whose
// first code point is White_Space separates words.
std::optional<std::string> cleanGeneral(std::string_view raw, std::int64_t limit) {
  const std::string text = unicode::decodeUtf8(raw);
  const std::vector<std::size_t> bounds = unicode::characterBoundaries(text);
  std::string joined;
  joined.reserve(text.size());
  bool pendingSpace = false;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::string_view character(text.data() + bounds[i], bounds[i + 1] - bounds[i]);
    const auto first = static_cast<unsigned char>(character.front());
    const bool separator =
        first < 0x80 ? isAsciiWhiteSpace(first) : unicode::startsWithWhiteSpace(character);
    if (separator) {
      pendingSpace = !joined.empty();
      continue;
    }
    if (pendingSpace) joined.push_back(' ');
    pendingSpace = false;
    joined.append(character);
  }
  if (joined.empty()) return std::nullopt;
  return cut(std::move(joined), limit);
}

}  // namespace

std::optional<Value> attribute(const Element& element, std::string_view name) {
  Value value;
  // Whatever a failed read left in the slot is released with `value`.
  if (platform::copyAttributeValue(element, name, value) != kSuccess) return std::nullopt;
  if (value.kind == Value::Kind::empty) return std::nullopt;
  return value;
}

std::optional<std::string> string(const Element& element, std::string_view name,
                                  std::int64_t limit) {
  std::optional<Value> value = attribute(element, name);
  if (!value || value->kind != Value::Kind::text) return std::nullopt;
  return clean(value->text, limit);
}

Element child(const Element& element, std::string_view name) {
  std::optional<Value> value = attribute(element, name);
  if (!value || value->kind != Value::Kind::element) return {};
  return std::move(value->element);
}

Element parent(const Element& element) { return child(element, "AXParent"); }

bool settable(const Element& element, std::string_view name) {
  bool flag = false;
  const Code code = platform::isAttributeSettable(element, name, flag);
  return code == kSuccess && flag;
}

std::optional<std::string> clean(std::string_view text, std::int64_t limit) {
  limit = effectiveLimit(limit);
  // ASCII fast path, equivalent to the general one: every ASCII byte is one
  // character except CR LF, which is a separator either way.
  std::string joined;
  joined.reserve(text.size());
  bool pendingSpace = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return cleanGeneral(text, limit);
    if (isAsciiWhiteSpace(byte)) {
      pendingSpace = !joined.empty();
      continue;
    }
    if (pendingSpace) joined.push_back(' ');
    pendingSpace = false;
    joined.push_back(c);
  }
  if (joined.empty()) return std::nullopt;
  return cut(std::move(joined), limit);
}

}  // namespace hitname
