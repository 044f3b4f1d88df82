// The one point-in-rectangle test, for the window rules and for every
// backend that tests a point against bounds it read.
#pragma once

#include "access/platform.h"

namespace hitname {

// Whether the point lies in the rectangle as given: the left and top edges
// are inside, the right and bottom edges are not, and a rectangle without
// a positive width and height (NaN included) or with an infinite origin
// holds nothing.
bool holdsPoint(const Rect& rect, double x, double y);

}  // namespace hitname
