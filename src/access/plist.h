// A property-list value as Core Graphics' window list holds it, for the
// backends that read Apple's dictionaries (macOS, the recorded desktop) and
// the recorders that write them. Only the shapes that the window rules
// distinguish are kept apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hitname {

struct Plist {
  enum class Kind { null, boolean, integer, real, text, array, dictionary, other };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;  // Kind::integer
  double real = 0;           // Kind::real
  std::string text;          // Kind::text
  std::vector<Plist> array;  // Kind::array
  // Kind::dictionary, keys are text. Entry is completed below: a pair
  // holding the incomplete Plist is refused by some standard libraries.
  struct Entry;
  std::vector<Entry> dictionary;

  // The entry under `key` of a dictionary, or null when there is none.
  const Plist* find(std::string_view key) const;
};

struct Plist::Entry {
  Entry(std::string k, Plist v) : key(std::move(k)), value(std::move(v)) {}
  std::string key;
  Plist value;
};

inline const Plist* Plist::find(std::string_view key) const {
  if (kind != Kind::dictionary) return nullptr;
  for (const auto& [k, v] : dictionary)
    if (k == key) return &v;
  return nullptr;
}

}  // namespace hitname
