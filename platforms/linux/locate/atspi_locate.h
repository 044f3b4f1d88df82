// Layer locate/, the locating rules: which top-level object holds the
// point (here), pop-ups, popovers and open lists (atspi_popups), and the
// descent's point queries, with those the chains of recent descents
// (cache/atspi_chains.h) guess (atspi_point_queries). Reads through
// cache/; only the boundary includes it.
//
// Locating the object at a point in an application over AT-SPI: the
// coordinates a toolkit answers in, the top-level object the point lies in,
// the descent to the deepest object there, and open pop-up menus.
// Internal to the Linux backend; docs/linux.md describes the rules.
#pragma once

#include <optional>
#include <unordered_map>

#include "cache/atspi_objects.h"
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

// Point queries this request has asked already, at one point (in the
// descent's coordinates): by the object asked, its answer (none for no
// deeper object). Only answers that came back are here; the descent takes
// an object's answer from here when it reaches that object.
struct PointAnswers {
  int x = 0, y = 0;
  AtspiCoordType type = ATSPI_COORD_TYPE_SCREEN;
  std::unordered_map<ObjectRef, ObjectRef, ObjectRefHash> byObject;
};

// The top-level object that holds the point, and how to ask it.
struct FrameChoice {
  ObjectRef frame;  // none when no frame holds the point
  Space space;
  std::optional<Extents> extents;
  // Point queries asked with the choice (an application with one frame,
  // asked in screen coordinates): the frame's own, and those of the
  // objects the recent descents from it asked (atspi_chains.h).
  PointAnswers answered;
};

// The application's showing top-level object that holds the point (see
// the definition for the choice among several), or no frame. `chromium`:
// the top-level objects are asked about with care (see queueFacts).
FrameChoice frameAt(const ObjectRef& application, Pid pid, bool chromium, const std::optional<X11Window>& window,
                    int x, int y, int timeout);

// The child of `parent` whose extents hold the point. GTK 4 answers a point
// query with the deepest widget there, and with nothing when that widget
// has no accessible object of its own (the label inside a button, for
// one): there the last child that holds the point is taken (it is drawn on
// top). After a toolkit handed out an object elsewhere the first one is
// taken (a Qt table's headers come before its cells).
enum class Pick { first, last };
ObjectRef childHolding(const ObjectRef& parent, const Space& space, int x, int y, Pick pick, int timeout);

// The top-level objects listed last for this connection (see frameAt), or
// none.
std::vector<ObjectRef> keptFramesOf(const std::string& bus);

// The deepest object at the point below `start` (`start` itself when
// nothing lies deeper). Every object the descent passes is asked for its
// facts in the same wait as its point query, so that the walks up from the
// object found ask nothing more about them.
// Every object's point query is asked where the descent reaches it (or
// taken from `answered`, this request's answers at the same point), and
// together with those of the objects that a recent descent from `start`,
// the nearest one that passed it, found below it: where the tree has not
// changed, one wait answers the whole descent. Only answers are followed,
// never a chain kept (atspi_chains.h).
ObjectRef descend(const ObjectRef& start, const Space& space, int x, int y, int timeout,
                  PointAnswers answered = {});

// A text or image hit inside a control whose children are only its
// presentation stands for the control.
ObjectRef presentedBy(const ObjectRef& hit, int timeout);

// The label before a field on the same row, for a field that has no
// labelled-by relation, or none.
ObjectRef labelBeside(const ObjectRef& field, int timeout);

}  // namespace hitname::linux_backend
