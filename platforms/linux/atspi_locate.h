// Locating the object at a point in an application over AT-SPI2: the
// coordinates a toolkit answers in, the top-level object the point lies in,
// the descent to the deepest object there, and open pop-up menus.
// Internal to the Linux backend; docs/linux.md describes the rules.
#pragma once

#include <atspi/atspi.h>

#include <optional>

#include "linux.h"

namespace hitname::linux_backend {

// Where an application's positions are measured from. Most toolkits answer
// in screen coordinates when asked for them. GTK 4 cannot: whatever is
// asked, it measures from its window's own origin (the top left of the
// window widget, inside any client-side shadow), so points are translated
// into that window before asking and it is asked in window coordinates.
struct Space {
  bool windowRelative = false;
  int originX = 0, originY = 0;  // screen position of the window's origin
  AtspiCoordType type() const { return windowRelative ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN; }
  int localX(int x) const { return windowRelative ? x - originX : x; }
  int localY(int y) const { return windowRelative ? y - originY : y; }
};

bool contains(const AtspiRect& rect, int x, int y);

// Whether a connection's toolkit measures positions from its window (GTK 4
// and later), asked once per connection.
bool measuresFromWindow(AtspiAccessible* application, int timeout);

std::optional<AtspiRect> extentsOf(AtspiAccessible* accessible, AtspiCoordType type, int timeout);

// The top-level object that holds the point, and how to ask it.
struct FrameChoice {
  AtspiAccessible* frame = nullptr;  // one reference, or none
  Space space;
  std::optional<AtspiRect> extents;
};

// The application's showing top-level object that holds the point (see
// the definition for the choice among several), or no frame.
FrameChoice frameAt(AtspiAccessible* application, const std::optional<X11Window>& window, int x, int y,
                    int timeout);

// Whether extents match a window's rectangle within a few pixels a side.
bool matchesWindow(const AtspiRect& extents, const Rect& window);

// The object of an open pop-up window below `frame`, one reference, or
// nothing.
AtspiAccessible* popupFor(AtspiAccessible* frame, const X11Window& window, int timeout);

// The deepest object at the point below `start` (one reference; `start`
// itself when nothing lies deeper).
AtspiAccessible* descend(AtspiAccessible* start, const Space& space, int x, int y, int timeout);

// A text or image hit inside a control whose children are only its
// presentation stands for the control. Takes over `hit`'s reference and
// returns one.
AtspiAccessible* presentedBy(AtspiAccessible* hit, int timeout);

}  // namespace hitname::linux_backend
