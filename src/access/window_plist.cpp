#include "access/window_plist.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace hitname {

namespace {

// The platform stores window numbers and pids as integers; a real with an
// exact integral value is the same number, but a fractional, infinite or
// NaN real names no window or process.
std::optional<std::int64_t> wholeNumber(const Plist* value) {
  if (!value) return std::nullopt;
  if (value->kind == Plist::Kind::integer) return value->integer;
  if (value->kind == Plist::Kind::real) {
    const double real = value->real;
    // 2^63 is exactly representable; the range test also rejects NaN.
    constexpr double kLimit = 9223372036854775808.0;
    if (real >= -kLimit && real < kLimit && std::trunc(real) == real) return static_cast<std::int64_t>(real);
  }
  return std::nullopt;
}

std::optional<double> numberValue(const Plist* value) {
  if (!value) return std::nullopt;
  if (value->kind == Plist::Kind::real) return value->real;
  if (value->kind == Plist::Kind::integer) return static_cast<double>(value->integer);
  return std::nullopt;
}

Pid ownerPid(const Plist* value) {
  const auto number = wholeNumber(value);
  if (!number || *number < std::numeric_limits<Pid>::min() || *number > std::numeric_limits<Pid>::max()) return 0;
  return static_cast<Pid>(*number);
}

Plist ofKind(Plist::Kind kind) {
  Plist plist;
  plist.kind = kind;
  return plist;
}

Plist real(double value) {
  Plist plist = ofKind(Plist::Kind::real);
  plist.real = value;
  return plist;
}

Plist integer(std::int64_t value) {
  Plist plist = ofKind(Plist::Kind::integer);
  plist.integer = value;
  return plist;
}

}  // namespace

std::optional<Rect> rectFromDictionary(const Plist& bounds) {
  if (bounds.kind != Plist::Kind::dictionary) return std::nullopt;
  double parts[4] = {};
  const char* const keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    const Plist* entry = bounds.find(keys[i]);
    if (!entry || (entry->kind != Plist::Kind::integer && entry->kind != Plist::Kind::real)) return std::nullopt;
    parts[i] = *numberValue(entry);
  }
  return Rect{parts[0], parts[1], parts[2], parts[3]};
}

WindowEntry windowEntryOf(const Plist& entry) {
  WindowEntry window;
  window.number = wholeNumber(entry.find("kCGWindowNumber")).value_or(0);
  if (const Plist* bounds = entry.find("kCGWindowBounds")) window.bounds = rectFromDictionary(*bounds);
  window.alpha = numberValue(entry.find("kCGWindowAlpha"));
  window.owner = ownerPid(entry.find("kCGWindowOwnerPID"));
  if (const Plist* name = entry.find("kCGWindowOwnerName"); name && name->kind == Plist::Kind::text)
    window.ownerName = name->text;
  return window;
}

std::optional<std::vector<WindowEntry>> windowListOf(const Plist& list) {
  if (list.kind != Plist::Kind::array) return std::nullopt;
  std::vector<WindowEntry> windows;
  windows.reserve(list.array.size());
  for (const Plist& entry : list.array) {
    if (entry.kind != Plist::Kind::dictionary) return std::nullopt;
    windows.push_back(windowEntryOf(entry));
  }
  return windows;
}

Plist plistOf(const WindowEntry& entry) {
  Plist plist = ofKind(Plist::Kind::dictionary);
  plist.dictionary.emplace_back("kCGWindowNumber", integer(entry.number));
  if (entry.alpha) plist.dictionary.emplace_back("kCGWindowAlpha", real(*entry.alpha));
  if (entry.bounds) {
    Plist bounds = ofKind(Plist::Kind::dictionary);
    bounds.dictionary.emplace_back("X", real(entry.bounds->x));
    bounds.dictionary.emplace_back("Y", real(entry.bounds->y));
    bounds.dictionary.emplace_back("Width", real(entry.bounds->width));
    bounds.dictionary.emplace_back("Height", real(entry.bounds->height));
    plist.dictionary.emplace_back("kCGWindowBounds", std::move(bounds));
  }
  if (entry.owner != 0) plist.dictionary.emplace_back("kCGWindowOwnerPID", integer(entry.owner));
  if (entry.ownerName) {
    Plist name = ofKind(Plist::Kind::text);
    name.text = *entry.ownerName;
    plist.dictionary.emplace_back("kCGWindowOwnerName", std::move(name));
  }
  return plist;
}

}  // namespace hitname
