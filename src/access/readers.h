// Small readers over the accessibility boundary, and the text cleaner that
// gives every text of a description its short single-line form.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "access/element.h"
#include "access/limits.h"

namespace hitname {

// U+2026, the mark of a text that clean has cut.
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

inline constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

// The raw value of an attribute, or nothing when the read fails or the slot
// stays empty. No type test.
std::optional<Value> attribute(const Element& element, std::string_view name);

// The cleaned text of a text-valued attribute; other types give nothing.
// `limit` < 0 means the current nameLimit.
std::optional<std::string> string(const Element& element, std::string_view name,
                                  std::int64_t limit = -1);

// An element-valued attribute, the reference handed to the caller.
Element child(const Element& element, std::string_view name);
Element parent(const Element& element);

// True only when the settability query succeeds and says settable.
bool settable(const Element& element, std::string_view name);

// Collapses white-space runs to one space, gives nothing for an empty
// result, and cuts a text longer than `limit` characters (extended
// grapheme clusters) to limit-1 characters plus "…". `limit` < 0 means the
// current nameLimit.
std::optional<std::string> clean(std::string_view text, std::int64_t limit = -1);

}  // namespace hitname
