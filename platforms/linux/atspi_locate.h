// Locating the object at a point in an application over AT-SPI: the
// coordinates a toolkit answers in, the top-level object the point lies in,
// the descent to the deepest object there, and open pop-up menus.
// Internal to the Linux backend; docs/linux.md describes the rules.
#pragma once

#include <optional>

#include "atspi_objects.h"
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

// The top-level object that holds the point, and how to ask it.
struct FrameChoice {
  ObjectRef frame;  // none when no frame holds the point
  Space space;
  std::optional<Extents> extents;
  // The frame's own point query, when it was asked with the choice (an
  // application with one frame, asked in screen coordinates): its answer,
  // none for no deeper object.
  std::optional<ObjectRef> firstStep;
};

// The application's showing top-level object that holds the point (see
// the definition for the choice among several), or no frame. `chromium`:
// the top-level objects are asked about with care (see queueFacts).
FrameChoice frameAt(const ObjectRef& application, Pid pid, bool chromium, const std::optional<X11Window>& window,
                    int x, int y, int timeout);

// Whether extents match a window's rectangle within a few pixels a side.
bool matchesWindow(const Extents& extents, const Rect& window);

// Forgets the frames kept for these connections (all of them with
// `everything`): they have left the bus.
void forgetFramesOf(const std::vector<std::string>& gone, bool everything);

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

// The deepest object at the point below `start` (`start` itself when
// nothing lies deeper). Every object the descent passes is asked for its
// facts in the same wait as its point query, so that the walks up from the
// object found ask nothing more about them.
// `firstStep`: the answer of `start`'s own point query, when asked already.
ObjectRef descend(const ObjectRef& start, const Space& space, int x, int y, int timeout,
                  const std::optional<ObjectRef>& firstStep = std::nullopt);

// A text or image hit inside a control whose children are only its
// presentation stands for the control.
ObjectRef presentedBy(const ObjectRef& hit, int timeout);

// The label before a field on the same row, for a field that has no
// labelled-by relation, or none.
ObjectRef labelBeside(const ObjectRef& field, int timeout);

}  // namespace hitname::linux_backend
