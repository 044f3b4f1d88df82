// From a screen point to the element under it, through the window list.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "access/element.h"
#include "access/platform.h"

namespace hitname {

struct Hit {
  Element element;  // owned by the caller
  Pid pid = 0;      // as the accessibility service reports it for the element
};

std::optional<Hit> elementAt(double x, double y, Pid ownPid, const std::set<std::int64_t>& skip);

// The window server's point-in-rectangle rule: a negative width or height is
// normalised first; the left and top edges are inside, the right and bottom
// edges are not; an empty or null rectangle contains nothing.
bool rectContainsPoint(const Rect& rect, double x, double y);

}  // namespace hitname
