// Locating the object at a point over AT-SPI2; atspi_locate.h.
#include "atspi_locate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "atspi_calls.h"

namespace hitname::linux_backend {
namespace {
// Whether each connection measures from its window (measuresFromWindow).
std::map<std::string, bool> windowRelativeOfConnection;
}  // namespace

bool contains(const AtspiRect& rect, int x, int y) {
  return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

bool measuresFromWindow(AtspiAccessible* application, int timeout) {
  const std::string connection = connectionOf(application);
  if (auto known = windowRelativeOfConnection.find(connection); known != windowRelativeOfConnection.end())
    return known->second;
  trip(timeout);
  ErrorSlot nameError;
  GString_ name{atspi_accessible_get_toolkit_name(application, &nameError)};
  if (nameError || !name.text) return false;  // not remembered: asked again next time
  bool fromWindow = false;
  if (std::strcmp(name.text, "GTK") == 0) {
    trip(timeout);
    ErrorSlot versionError;
    GString_ version{atspi_accessible_get_toolkit_version(application, &versionError)};
    if (versionError || !version.text) return false;
    fromWindow = std::atoi(version.text) >= 4;
  }
  windowRelativeOfConnection[connection] = fromWindow;
  return fromWindow;
}

namespace {
std::optional<AtspiRect> extentsIn(AtspiComponent* component, AtspiCoordType type, int timeout) {
  trip(timeout);
  ErrorSlot error;
  AtspiRect* rect = atspi_component_get_extents(component, type, &error);
  if (!rect) return std::nullopt;
  const AtspiRect result = *rect;
  g_free(rect);
  if (error) return std::nullopt;
  return result;
}

}  // namespace

std::optional<AtspiRect> extentsOf(AtspiAccessible* accessible, AtspiCoordType type, int timeout) {
  trip(timeout);
  AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
  if (!component) return std::nullopt;
  const std::optional<AtspiRect> result = extentsIn(component, type, timeout);
  g_object_unref(component);
  return result;
}

namespace {
// The child of `parent` whose extents hold the point. GTK 4 answers a point
// query with the deepest widget there, and with nothing when that widget
// has no accessible object of its own (the label inside a button, for
// one): there the last child that holds the point is taken (it is drawn on
// top). After a toolkit handed out an object elsewhere the first one is
// taken, which saves reading the rest (a Qt table's headers come before
// its cells).
enum class Pick { first, last };
constexpr int kMaxChildrenScanned = 128;
AtspiAccessible* childHolding(AtspiAccessible* parent, const Space& space, int x, int y, Pick pick,
                              int timeout) {
  trip(timeout);
  ErrorSlot countError;
  const int count = std::min(atspi_accessible_get_child_count(parent, &countError), kMaxChildrenScanned);
  AtspiAccessible* found = nullptr;
  for (int i = 0; !countError && i < count; ++i) {
    trip(timeout);
    ErrorSlot error;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(parent, i, &error);
    if (!child) continue;
    const std::optional<AtspiRect> rect = extentsOf(child, space.type(), timeout);
    if (rect && contains(*rect, x, y)) {
      if (found) g_object_unref(found);
      found = child;
      if (pick == Pick::first) break;
    } else {
      g_object_unref(child);
    }
  }
  return found;
}

}  // namespace

namespace {
bool holdsPoint(AtspiAccessible* accessible, const Space& space, int x, int y, int timeout) {
  const std::optional<AtspiRect> rect = extentsOf(accessible, space.type(), timeout);
  // Empty or unreadable extents are not held against an object.
  return !rect || rect->width <= 0 || rect->height <= 0 || contains(*rect, x, y);
}

// The objects the point queries handed out, from `start` down, each held
// by one reference.
struct Descent {
  std::vector<AtspiAccessible*> chain;
  Descent() = default;
  Descent(const Descent&) = delete;
  Descent& operator=(const Descent&) = delete;
  ~Descent() {
    for (AtspiAccessible* object : chain) g_object_unref(object);
  }
  AtspiAccessible* last() const { return chain.back(); }
  void drop() {
    g_object_unref(chain.back());
    chain.pop_back();
  }
  AtspiAccessible* release() {
    AtspiAccessible* object = chain.back();
    chain.pop_back();
    return object;
  }
};
}  // namespace

// The deepest object at the point below `start`. GTK 3 answers one level
// per question, Chromium and GTK 4 the deepest object at once; all end with
// no answer. The object found is kept only when its extents hold the point:
// some toolkits hand out an object elsewhere (Qt, at a table's column
// header, a row cell below it). Then the descent steps back to the object's
// parent, or else to the nearest object of the descent, that holds the
// point, and goes on below that object's first child whose extents hold it
// (the header), or ends at the object itself. Only the last
// object is checked while it holds the point, since every check costs GTK 3
// a round trip of its own to the X server. GTK 4 is not held to its
// extents: it reports a widget's content box, smaller than the area its own
// point query answers for.
AtspiAccessible* descend(AtspiAccessible* start, const Space& space, int x, int y, int timeout) {
  const int lx = space.localX(x), ly = space.localY(y);
  Descent descent;
  descent.chain.push_back(static_cast<AtspiAccessible*>(g_object_ref(start)));
  for (int level = 0; level < kMaxDescent; ++level) {
    trip(timeout);
    AtspiComponent* component = atspi_accessible_get_component_iface(descent.last());
    AtspiAccessible* next = nullptr;
    if (component) {
      trip(timeout);
      ErrorSlot error;
      next = atspi_component_get_accessible_at_point(component, lx, ly, space.type(), &error);
      g_object_unref(component);
    }
    if (!next && space.windowRelative) next = childHolding(descent.last(), space, lx, ly, Pick::last, timeout);
    if (next == descent.last()) {
      g_object_unref(next);
      next = nullptr;
    }
    if (next) {
      descent.chain.push_back(next);
      continue;
    }
    // The end of the descent: check where it ended.
    if (space.windowRelative || descent.chain.size() < 2 || holdsPoint(descent.last(), space, lx, ly, timeout))
      break;
    // Its own parent that holds the point is the nearest place to look
    // again (Qt hands out a table's cell from any ancestor of the table),
    // else the nearest object of the descent that holds it.
    AtspiAccessible* wrong = descent.release();
    AtspiAccessible* parent = parentOf(wrong, timeout);
    g_object_unref(wrong);
    const bool inDescent =
        parent && std::find(descent.chain.begin(), descent.chain.end(), parent) != descent.chain.end();
    if (parent && !inDescent && holdsPoint(parent, space, lx, ly, timeout)) descent.chain.push_back(parent);
    else if (parent) g_object_unref(parent);
    while (descent.chain.size() > 1 && !holdsPoint(descent.last(), space, lx, ly, timeout)) descent.drop();
    AtspiAccessible* child = childHolding(descent.last(), space, lx, ly, Pick::first, timeout);
    if (!child) break;
    descent.chain.push_back(child);  // holds the point: the descent goes on below it
  }
  return descent.release();
}

namespace {
// Controls whose children are only their presentation (a button's text,
// a check box's label); assistive technologies treat them as one object,
// and so does the point query.
bool hasPresentationalChildren(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_IMAGE: return true;
    default: return false;
  }
}

}  // namespace

// A text or image hit inside such a control stands for the control.
AtspiAccessible* presentedBy(AtspiAccessible* hit, int timeout) {
  const AtspiRole role = roleOf(hit, timeout);
  if (role != ATSPI_ROLE_STATIC && role != ATSPI_ROLE_LABEL && role != ATSPI_ROLE_IMAGE &&
      role != ATSPI_ROLE_ICON)
    return hit;
  AtspiAccessible* parent = parentOf(hit, timeout);
  if (!parent) return hit;
  if (isApplicationObject(parent) || !hasPresentationalChildren(roleOf(parent, timeout))) {
    g_object_unref(parent);
    return hit;
  }
  g_object_unref(hit);
  return parent;
}

namespace {
// How far a top-level object's extents lie from a window's rectangle; the
// extents of some toolkits include the window manager's frame.
double distance(const AtspiRect& extents, const Rect& window) {
  return std::fabs(extents.x - window.x) + std::fabs(extents.y - window.y) +
         std::fabs(extents.width - window.width) + std::fabs(extents.height - window.height);
}

// A window-relative toolkit's window of the given size inside an X11 window:
// any margin around it (a client-side shadow or resize border that
// _GTK_FRAME_EXTENTS does not declare) is taken to be even on both sides.
Space spaceInside(const Rect& window, const AtspiRect& extents) {
  Space space;
  space.windowRelative = true;
  space.originX = static_cast<int>(std::lround(window.x + std::max(0.0, (window.width - extents.width) / 2)));
  space.originY = static_cast<int>(std::lround(window.y + std::max(0.0, (window.height - extents.height) / 2)));
  return space;
}


}  // namespace

// The application's showing top-level object that holds the point. When
// several do, the one that matches the window the hit test chose (its
// frontmost window at the point) wins, else the active one, else the first.
// A window-relative toolkit's top-level objects all lie at its windows'
// origins: there the one whose size matches the chosen window wins.
FrameChoice frameAt(AtspiAccessible* application, const std::optional<X11Window>& window,
                    int x, int y, int timeout) {
  FrameChoice choice;
  trip(timeout);
  ErrorSlot countError;
  const int count = std::min(atspi_accessible_get_child_count(application, &countError), kMaxFrames);
  if (countError) return choice;
  const bool fromWindow = measuresFromWindow(application, timeout);
  if (fromWindow && !window) return choice;  // nothing to measure from
  double chosenDistance = 0;
  bool chosenActive = false;
  for (int i = 0; i < count; ++i) {
    Watch watch(application, timeout);
    trip(timeout);
    ErrorSlot error;
    AtspiAccessible* frame = atspi_accessible_get_child_at_index(application, i, &error);
    if (!frame) {
      watch.failed();
      if (isFrozen(application)) break;
      continue;
    }
    trip(timeout);
    AtspiStateSet* states = atspi_accessible_get_state_set(frame);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    const bool active = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
    if (states) g_object_unref(states);
    const AtspiCoordType type = fromWindow ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
    const std::optional<AtspiRect> rect = showing ? extentsOf(frame, type, timeout) : std::nullopt;
    Space space;
    if (rect && fromWindow) space = spaceInside(window->rect, *rect);
    if (!rect || !contains(*rect, space.localX(x), space.localY(y))) {
      g_object_unref(frame);
      watch.failed();  // marks only when the questions ran into the timeout
      if (isFrozen(application)) break;
      continue;
    }
    double away = 0;
    if (fromWindow) away = std::fabs(rect->width - window->rect.width) + std::fabs(rect->height - window->rect.height);
    else if (window) away = distance(*rect, window->rect);
    const bool better = !choice.frame || (window ? away < chosenDistance : active && !chosenActive);
    if (better) {
      if (choice.frame) g_object_unref(choice.frame);
      choice.frame = frame;
      choice.space = space;
      choice.extents = rect;
      chosenDistance = away;
      chosenActive = active;
    } else {
      g_object_unref(frame);
    }
  }
  if (choice.frame && isFrozen(application)) {
    g_object_unref(choice.frame);
    choice.frame = nullptr;
  }
  return choice;
}

// Open menus and drop-downs are override-redirect windows of their own,
// but toolkits such as Qt keep their objects below the menu bar rather than
// as top-level objects, and the window's point query answers with what lies
// under the menu. The menu is found instead by its extents, which match the
// pop-up window: among the frame's menu bars, menus and menu items that are
// showing, a bounded search.
constexpr int kMaxPopupSearch = 160;
constexpr int kMaxPopupDepth = 6;
constexpr int kPopupSlack = 4;  // pixels an edge may differ by

bool matchesWindow(const AtspiRect& extents, const Rect& window) {
  return std::fabs(extents.x - window.x) <= kPopupSlack && std::fabs(extents.y - window.y) <= kPopupSlack &&
         std::fabs(extents.width - window.width) <= kPopupSlack &&
         std::fabs(extents.height - window.height) <= kPopupSlack;
}

namespace {
bool isPopupRole(AtspiRole role) {
  return role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_LIST_BOX ||
         role == ATSPI_ROLE_LIST || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_TOOL_TIP;
}

bool leadsToPopups(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_MENU_BAR || role == ATSPI_ROLE_MENU ||
         role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_COMBO_BOX;
}

// The last pop-up found, by X window: pointing around in an open menu asks
// for it request after request.
std::uint32_t popupWindow = 0;
AtspiAccessible* popupObject = nullptr;

}  // namespace

AtspiAccessible* popupFor(AtspiAccessible* frame, const X11Window& window, int timeout) {
  if (popupObject && popupWindow == window.id) {
    const std::optional<AtspiRect> rect = extentsOf(popupObject, ATSPI_COORD_TYPE_SCREEN, timeout);
    if (rect && matchesWindow(*rect, window.rect)) return static_cast<AtspiAccessible*>(g_object_ref(popupObject));
  }
  std::vector<std::pair<AtspiAccessible*, int>> queue{{static_cast<AtspiAccessible*>(g_object_ref(frame)), 0}};
  AtspiAccessible* found = nullptr;
  int examined = 0;
  for (std::size_t next = 0; next < queue.size() && !found; ++next) {
    AtspiAccessible* current = queue[next].first;
    const int depth = queue[next].second;
    trip(timeout);
    ErrorSlot countError;
    const int count = atspi_accessible_get_child_count(current, &countError);
    for (int i = 0; !countError && i < count && !found && examined < kMaxPopupSearch; ++i, ++examined) {
      trip(timeout);
      ErrorSlot error;
      AtspiAccessible* child = atspi_accessible_get_child_at_index(current, i, &error);
      if (!child) continue;
      const AtspiRole role = roleOf(child, timeout);
      const bool candidate = isPopupRole(role);
      const bool expand = leadsToPopups(role) && depth + 1 < kMaxPopupDepth;
      bool showing = false;
      if (candidate || expand) {
        trip(timeout);
        AtspiStateSet* states = atspi_accessible_get_state_set(child);
        showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        if (states) g_object_unref(states);
      }
      if (showing && candidate) {
        const std::optional<AtspiRect> rect = extentsOf(child, ATSPI_COORD_TYPE_SCREEN, timeout);
        if (rect && matchesWindow(*rect, window.rect)) {
          found = child;
          break;
        }
      }
      if (showing && expand) queue.emplace_back(child, depth + 1);
      else g_object_unref(child);
    }
  }
  for (auto& [object, depth] : queue) g_object_unref(object);
  if (found) {
    if (popupObject) g_object_unref(popupObject);
    popupObject = static_cast<AtspiAccessible*>(g_object_ref(found));
    popupWindow = window.id;
  }
  return found;
}

}  // namespace hitname::linux_backend
