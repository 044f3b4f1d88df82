// Pop-ups over AT-SPI: the objects of open menus, drop-downs, popovers and
// lists, which toolkits keep apart from the window the point query asks.
// Internal to the Linux backend, under its one lock.
#pragma once

#include <string>
#include <vector>

#include "locate/atspi_locate.h"

namespace hitname::linux_backend {

// Whether extents match a window's rectangle within a few pixels a side.
bool matchesWindow(const Extents& extents, const Rect& window);

// The object of an open pop-up window below `frame`, or none.
ObjectRef popupFor(const ObjectRef& frame, const X11Window& window, int timeout);

// A popover drawn inside the window at the point (GTK 3), or none. GTK 3
// lists a window's open popovers among its children after its content,
// where the window's own point query does not look.
ObjectRef popoverAt(const ObjectRef& frame, int x, int y, int timeout);

// An open list whose pop-up window holds no objects of its own: Chromium
// keeps an open <select>'s list in the page, below its combo box, and
// gives the pop-up window an empty top-level object. `item`: the list's
// item at the point (none when no item holds it); `window`: the top-level
// object the list lies in.
struct ListHit {
  ObjectRef item;
  ObjectRef window;
};
ListHit openListItemAt(const ObjectRef& application, const ObjectRef& popupFrame, int x, int y, int timeout);

}  // namespace hitname::linux_backend
