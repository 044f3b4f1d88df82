#include "access/readers.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "access/platform.h"
#include "access/request_reads.h"
#include "access/unicode.h"
#include "trace/trace.h"

namespace hitname {
namespace {

// The ASCII members of White_Space: TAB, LF, VT, FF, CR and SPACE. The
// C0 separators U+001C..U+001F are not White_Space.
bool isAsciiWhiteSpace(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// A negative limit stands for the current nameLimit. Every caller passes at
// least 1; a smaller limit is treated as 1 so that the result is never empty
// and never longer than one character.
std::int64_t effectiveLimit(std::int64_t limit) {
  if (limit < 0) limit = nameLimit;
  return std::max<std::int64_t>(limit, 1);
}

// limit + 1: a text holding that many characters is sure to be cut. 0 when
// no text in memory can reach the limit.
std::size_t cutCount(std::int64_t limit) {
  if (limit > (std::int64_t{1} << 40)) return 0;
  return static_cast<std::size_t>(limit) + 1;
}

// Cuts `joined` (collapsed, non-empty, valid UTF-8) to `limit` characters
// (at least 1) when it is longer. Only the first limit + 1 characters are
// segmented, and none when the byte length proves the text short enough.
std::string cut(std::string joined, std::int64_t limit) {
  if (static_cast<std::uint64_t>(limit) >= joined.size()) return joined;
  if (unicode::isAscii(joined)) {
    // Collapsed ASCII holds no CR LF, so every byte is one character.
    joined.resize(static_cast<std::size_t>(limit - 1));
    joined.append(kEllipsis);
    return joined;
  }
  const std::vector<std::size_t> bounds =
      unicode::characterBoundaries(joined, static_cast<std::size_t>(limit) + 1);
  if (bounds.size() - 1 <= static_cast<std::size_t>(limit)) return joined;
  joined.resize(bounds[static_cast<std::size_t>(limit - 1)]);
  joined.append(kEllipsis);
  return joined;
}

// Any UTF-8, one extended grapheme cluster at a time; a cluster whose
// first code point is White_Space separates words. Every kept cluster is
// bounded in code points (unicode::appendBounded), so a cleaned text of n
// characters holds at most 32 n code points.
std::optional<std::string> cleanGeneral(std::string_view raw, std::int64_t limit) {
  const std::string text = unicode::decodeUtf8(raw);
  std::string joined;
  bool pendingSpace = false;
  std::size_t nonStarters = 0;
  // A boundary depends only on the text before it and the code point after
  // it. Once `joined` holds limit + 1 characters, the first limit of them
  // are final and the text is sure to be cut, so the rest of a long text
  // need not be read. Checked at doubling intervals.
  const std::size_t sure = cutCount(limit);
  std::size_t appended = 0;
  std::size_t nextCheck = sure;
  unicode::forEachCharacter(text, [&](std::string_view character) {
    const auto first = static_cast<unsigned char>(character.front());
    const bool separator =
        first < 0x80 ? isAsciiWhiteSpace(first) : unicode::startsWithWhiteSpace(character);
    if (separator) {
      pendingSpace = !joined.empty();
      return true;
    }
    // Marks with no base of their own that follow a separator (they can
    // only stand after a CR, LF or control character) would join the space
    // put before them into one White_Space-led character, a separator
    // like a space with a combining mark in the input. They go with the
    // separator run, so the result never holds such a character and a
    // second cleaning changes nothing.
    if (pendingSpace && unicode::attachesToPrevious(character)) return true;
    // Bounded in code points, so that a character is bounded in bytes. A
    // character of nothing but non-starters over the bound would vanish
    // whole; none can follow the space, which starts a run afresh.
    const std::size_t before = joined.size();
    const std::size_t runBefore = nonStarters;
    if (pendingSpace) {
      joined.push_back(' ');
      nonStarters = 0;
    }
    if (!unicode::appendBounded(joined, character, nonStarters)) {
      joined.resize(before);
      nonStarters = runBefore;
      return true;
    }
    pendingSpace = false;
    if (sure != 0 && ++appended == nextCheck) {
      if (unicode::characterBoundaries(joined, sure).size() > sure) return false;
      nextCheck *= 2;
    }
    return true;
  });
  if (joined.empty()) return std::nullopt;
  return cut(std::move(joined), limit);
}

}  // namespace

std::optional<Value> attribute(const Element& element, std::string_view name) {
  Value value;
  Code code = kSuccess;
  // Whatever a failed read left in the slot is released with `value`.
  if (cachedRead(element, name, code, value) == Cached::pass) {
    const auto started = trace::start();
    code = platform::copyAttributeValue(element, name, value);
    trace::call("read", name, code, started);
  }
  if (code != kSuccess) return std::nullopt;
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
  // An element that failed as a whole would only make the request wait again.
  if (knownUnanswering(element)) return false;
  bool flag = false;
  const auto started = trace::start();
  const Code code = platform::isAttributeSettable(element, name, flag);
  trace::call("settable", name, code, started);
  return code == kSuccess && flag;
}

std::optional<std::string> clean(std::string_view text, std::int64_t limit) {
  limit = effectiveLimit(limit);
  // ASCII shortcut, equivalent to the general road: every ASCII byte is one
  // character except CR LF, which is a separator either way, and a boundary
  // before an ASCII byte that follows another is never undone by what comes
  // later. So once limit + 1 bytes are collected the cut is decided, even
  // when non-ASCII text follows.
  const std::size_t decided = cutCount(limit);
  // The joined text is never longer than the input, nor, once decided,
  // than `decided` bytes: write it in place.
  const std::size_t capacity = decided != 0 ? std::min(text.size(), decided) : text.size();
  std::string joined(capacity, '\0');
  std::size_t size = 0;
  bool pendingSpace = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return cleanGeneral(text, limit);
    if (isAsciiWhiteSpace(byte)) {
      pendingSpace = size != 0;
      continue;
    }
    if (pendingSpace) {
      if (size == capacity) break;
      joined[size++] = ' ';
      pendingSpace = false;
    }
    if (size == capacity) break;
    joined[size++] = c;
  }
  joined.resize(size);
  if (joined.empty()) return std::nullopt;
  return cut(std::move(joined), limit);
}

}  // namespace hitname
