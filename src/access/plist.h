// Small builders and readers of `Plist` values, for the backends that make
// their window lists themselves (Linux, Windows) and the recorded desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "access/platform.h"

namespace hitname {

inline Plist plistInteger(std::int64_t value) {
  Plist plist;
  plist.kind = Plist::Kind::integer;
  plist.integer = value;
  return plist;
}

inline Plist plistReal(double value) {
  Plist plist;
  plist.kind = Plist::Kind::real;
  plist.real = value;
  return plist;
}

inline Plist plistText(std::string value) {
  Plist plist;
  plist.kind = Plist::Kind::text;
  plist.text = std::move(value);
  return plist;
}

inline Plist plistDictionary() {
  Plist plist;
  plist.kind = Plist::Kind::dictionary;
  return plist;
}

// A bounds dictionary ({"X", "Y", "Width", "Height"}, each an integer or a
// real) as a rectangle; absent when it is no dictionary or a key is
// missing or of another kind.
inline std::optional<Rect> rectOfBounds(const Plist& bounds) {
  if (bounds.kind != Plist::Kind::dictionary) return std::nullopt;
  double parts[4] = {};
  const char* keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    const Plist* entry = bounds.find(keys[i]);
    if (!entry) return std::nullopt;
    if (entry->kind == Plist::Kind::integer) parts[i] = static_cast<double>(entry->integer);
    else if (entry->kind == Plist::Kind::real) parts[i] = entry->real;
    else return std::nullopt;
  }
  return Rect{parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace hitname
