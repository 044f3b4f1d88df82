#include "access/rect.h"

#include <cmath>

namespace hitname {

bool holdsPoint(const Rect& rect, double x, double y) {
  if (!(rect.width > 0) || !(rect.height > 0) || std::isinf(rect.x) || std::isinf(rect.y)) return false;
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

}  // namespace hitname
