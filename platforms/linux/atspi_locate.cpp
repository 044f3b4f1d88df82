// Locating the object at a point over AT-SPI; atspi_locate.h.
#include "atspi_locate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "atspi_applications.h"
#include "atspi_roles.h"

namespace hitname::linux_backend {

namespace {
constexpr const char* kComponent = "org.a11y.atspi.Component";

// The child of `parent` whose extents hold the point. GTK 4 answers a point
// query with the deepest widget there, and with nothing when that widget
// has no accessible object of its own (the label inside a button, for
// one): there the last child that holds the point is taken (it is drawn on
// top). After a toolkit handed out an object elsewhere the first one is
// taken (a Qt table's headers come before its cells).
enum class Pick { first, last };
ObjectRef childHolding(const ObjectRef& parent, const Space& space, int x, int y, Pick pick, int timeout) {
  const std::vector<ObjectRef> children = childrenOf(parent, kMaxChildren, timeout);
  const std::vector<std::optional<Extents>> rects = extentsOfAll(children, space.type(), timeout);
  ObjectRef found;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!rects[i] || !contains(*rects[i], x, y)) continue;
    found = children[i];
    if (pick == Pick::first) break;
  }
  return found;
}

// A panel or filler of a few children (what a custom widget of Qt is), or
// a menu or list of not too many items (Gecko's open drop-down of a
// <select> answers some points in it with itself).
constexpr int kMaxSmallContainer = 8;
constexpr int kMaxListContainer = 64;
bool isSmallContainer(const Facts& facts) {
  if (!facts.exists || facts.childCount <= 0) return false;
  switch (facts.role) {
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER: return facts.childCount <= kMaxSmallContainer;
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
    case ATSPI_ROLE_LIST_BOX: return facts.childCount <= kMaxListContainer;
    default: return false;
  }
}

// Empty or unreadable extents are not held against an object.
bool holds(const std::optional<Extents>& rect, int x, int y) {
  return !rect || rect->width <= 0 || rect->height <= 0 || contains(*rect, x, y);
}

bool holdsPoint(const ObjectRef& object, const Space& space, int x, int y, int timeout) {
  return holds(extentsOf(object, space.type(), timeout), x, y);
}

// Whether the descent may end at the last object of `chain`. Sent with the
// question: what the description reads of that object beyond its
// essentials, which came with its point query (its states and object
// attributes, and its relations where it may be named by a label), and the
// essentials of objects of the chain not known yet. Only those: every
// question costs the application time. Where the toolkit's point queries
// answer only objects that hold the point, nothing is checked.
bool endsHere(const std::vector<ObjectRef>& chain, const Space& space, int x, int y, int timeout) {
  const bool check = !space.windowRelative && chain.size() >= 2 && !answersWithinExtents(chain.back().bus);
  // Asked with its point query already where the descent ended here before.
  const bool extentsKnown = check && knownFacts(chain.back()).extentsAsked;
  Batch batch;
  const std::size_t extents =
      check && !extentsKnown ? batch.call(chain.back(), kComponent, "GetExtents",
                         g_variant_new("(u)", static_cast<guint32>(space.type())), "((iiii))", timeout)
            : 0;
  std::vector<FactsCalls> asked;
  // The first object of the chain, the frame, is known already.
  for (std::size_t i = 1; i + 1 < chain.size(); ++i)
    if (std::optional<FactsCalls> calls = queueFacts(batch, chain[i], timeout, kEssentials)) asked.push_back(*calls);
  if (chain.size() >= 2) {
    const Facts& last = knownFacts(chain.back());
    // Its relations where its role and name say the description may read
    // them, or where those are not known yet.
    const bool relations = !last.essentialsAsked || mayNeedLabel(last, true);
    if (std::optional<FactsCalls> calls = queueFacts(batch, chain.back(), timeout,
                                                     kEverything & ~(relations ? 0u : unsigned{kRelations})))
      asked.push_back(*calls);
    // The walks up read its ancestors: those a point query skipped come
    // along (its parent, answered with its point query, and those asked
    // the last time a descent ended here).
    queueAncestors(batch, chain.back(), timeout, asked);
  }
  batch.wait();
  for (const FactsCalls& calls : asked) takeFacts(batch, calls);
  if (!check) return true;
  return holds(extentsKnown ? knownFacts(chain.back()).extents : extentsFrom(batch[extents]), x, y);
}

// One step of the descent: the object's point query, and its essentials in
// the same wait (the description reads the window, where the descent ended
// and the objects it climbs through, which a toolkit answering one level
// per question has all passed here), with those of the ancestors asked the
// last time a descent ended there (queueAncestors).
ObjectRef pointQuery(const ObjectRef& object, const Space& space, int x, int y, int timeout) {
  Batch batch;
  const std::size_t query =
      batch.call(object, kComponent, "GetAccessibleAtPoint",
                 g_variant_new("(iiu)", x, y, static_cast<guint32>(space.type())), "((so))", timeout);
  // An object the descent ended at before most likely ends it again: what
  // endsHere asks of it comes along, so that the end costs no wait of its
  // own (a few messages where it turns out not to be the end).
  bool relations = false;
  const bool landing = wasLanding(object, relations);
  const unsigned ask = landing ? kEverything & ~(relations ? 0u : unsigned{kRelations}) : kEssentials;
  std::size_t extents = 0;
  const bool askExtents =
      landing && !space.windowRelative && !answersWithinExtents(object.bus) && !knownFacts(object).extentsAsked;
  if (askExtents) {
    extents = batch.call(object, kComponent, "GetExtents", g_variant_new("(u)", static_cast<guint32>(space.type())),
                         "((iiii))", timeout);
  }
  // Where the descent ended here before (a toolkit that answers the
  // deepest object at once), the ancestors asked then come along.
  std::vector<FactsCalls> facts;
  queueAncestors(batch, object, timeout, facts);
  if (std::optional<FactsCalls> calls = queueFacts(batch, object, timeout, ask)) facts.push_back(*calls);
  batch.wait();
  for (const FactsCalls& calls : facts) takeFacts(batch, calls);
  if (askExtents) noteExtents(object, extentsFrom(batch[extents]));
  if (!batch[query].ok()) return {};
  GVariant* reference = g_variant_get_child_value(batch[query].value, 0);
  ObjectRef found = objectFrom(reference);
  g_variant_unref(reference);
  return found;
}
}  // namespace

// GTK 3 answers one level per question, Chromium and GTK 4 the deepest
// object at once; all end with no answer. The object found is kept only
// when its extents hold the point: some toolkits hand out an object
// elsewhere (Qt, at a table's column header, a row cell below it). Then the
// descent steps back to the object's parent, or else to the nearest object
// of the descent, that holds the point, and goes on below that object's
// first child whose extents hold it (the header), or ends at the object
// itself. Only the last object is checked while it holds the point, since
// every check costs GTK 3 a round trip of its own to the X server. GTK 4 is
// not held to its extents: it reports a widget's content box, smaller than
// the area its own point query answers for.
ObjectRef descend(const ObjectRef& start, const Space& space, int x, int y, int timeout,
                  const std::optional<ObjectRef>& firstStep) {
  const int lx = space.localX(x), ly = space.localY(y);
  std::vector<ObjectRef> chain{start};
  for (int level = 0; level < kMaxDescent; ++level) {
    ObjectRef next = level == 0 && firstStep ? *firstStep
                                             : pointQuery(chain.back(), space, lx, ly, timeout);
    if (!next && space.windowRelative) next = childHolding(chain.back(), space, lx, ly, Pick::last, timeout);
    if (next == chain.back()) next = {};
    if (next) {
      chain.push_back(std::move(next));
      continue;
    }
    // The end of the descent: check where it ended.
    if (endsHere(chain, space, lx, ly, timeout)) {
      // Qt's point query does not enter some small containers (KeePassXC's
      // password widget around its line edit), nor Gecko's some menus:
      // there the child that holds the point is looked into. Not inside a field (GTK 3's combo box
      // keeps its entry in a box): the field is what was hit.
      if (space.windowRelative || !isSmallContainer(knownFacts(chain.back())) ||
          (chain.size() >= 2 && isTextEntryRole(knownFacts(chain[chain.size() - 2]).role)))
        break;
      ObjectRef child = childHolding(chain.back(), space, lx, ly, Pick::first, timeout);
      if (!child) break;
      chain.push_back(std::move(child));
      continue;
    }
    // Its own parent that holds the point is the nearest place to look
    // again (Qt hands out a table's cell from any ancestor of the table),
    // else the nearest object of the descent that holds it.
    const ObjectRef wrong = chain.back();
    chain.pop_back();
    const ObjectRef parent = parentOf(wrong, timeout);
    const bool inDescent = parent && std::find(chain.begin(), chain.end(), parent) != chain.end();
    if (parent && !inDescent && holdsPoint(parent, space, lx, ly, timeout)) chain.push_back(parent);
    while (chain.size() > 1 && !holdsPoint(chain.back(), space, lx, ly, timeout)) chain.pop_back();
    ObjectRef child = childHolding(chain.back(), space, lx, ly, Pick::first, timeout);
    if (!child) break;
    chain.push_back(std::move(child));  // holds the point: the descent goes on below it
  }
  noteLanding(chain.back());
  return chain.back();
}

// A text or image hit inside such a control stands for the control: its
// parent, or the control a few unnamed containers up (GTK 4 keeps a
// button's label and icon in a box of their own).
constexpr int kMaxPresentationDepth = 3;
ObjectRef presentedBy(const ObjectRef& hit, int timeout) {
  const AtspiRole role = roleOf(hit, timeout);
  if (role != ATSPI_ROLE_STATIC && role != ATSPI_ROLE_LABEL && role != ATSPI_ROLE_IMAGE &&
      role != ATSPI_ROLE_ICON)
    return hit;
  ObjectRef current = hit;
  for (int level = 0; level < kMaxPresentationDepth; ++level) {
    const ObjectRef parent = parentOf(current, timeout);
    if (!parent || isApplicationObject(parent)) return hit;
    const Facts& facts = factsOf(parent, timeout);
    if (!facts.exists) return hit;
    if (hasPresentationalChildren(facts.role) || namedByContent(facts.role)) return parent;
    const bool unnamedBox = (facts.role == ATSPI_ROLE_PANEL || facts.role == ATSPI_ROLE_FILLER) &&
                            (!facts.name || facts.name->empty());
    if (!unnamedBox) return hit;
    current = parent;
  }
  return hit;
}

namespace {
// The application's top-level objects, as listed last while the set of its
// X11 windows has not changed since: a window that opens or closes (a
// menu, a dialog) changes both. Listing them costs the application a
// question on every request otherwise.
struct FrameList {
  std::vector<std::uint32_t> windows;
  std::vector<ObjectRef> frames;
};
std::map<std::string, FrameList> framesOfConnection;

// The application's top-level objects, at most kMaxFrames of them. An
// application with more (windows it keeps hidden, in any number, may come
// before the one shown) has the states of the first kMaxListedFrames asked
// in one wait, and the first kMaxFrames that are showing are kept.
std::vector<ObjectRef> listFrames(const ObjectRef& application, bool chromium, int timeout) {
  std::vector<ObjectRef> all = allChildren(application, kMaxListedFrames, timeout);
  if (all.size() <= static_cast<std::size_t>(kMaxFrames)) return all;
  Batch batch;
  std::vector<FactsCalls> asked;
  for (const ObjectRef& frame : all)
    if (std::optional<FactsCalls> calls = queueFacts(batch, frame, timeout, kStates, chromium)) asked.push_back(*calls);
  batch.wait();
  for (const FactsCalls& calls : asked) takeFacts(batch, calls);
  std::vector<ObjectRef> showing;
  for (const ObjectRef& frame : all) {
    if (showing.size() == static_cast<std::size_t>(kMaxFrames)) break;
    if (knownFacts(frame).has(ATSPI_STATE_SHOWING)) showing.push_back(frame);
  }
  return showing;
}

std::vector<ObjectRef> framesOf(const ObjectRef& application, Pid pid, bool chromium, bool fresh, bool& kept,
                                int timeout) {
  std::vector<std::uint32_t> windows = windowsOf(pid);
  FrameList& known = framesOfConnection[application.bus];
  kept = !fresh && !known.frames.empty() && !windows.empty() && known.windows == windows;
  if (kept) return known.frames;
  known.frames = listFrames(application, chromium, timeout);
  known.windows = std::move(windows);
  return known.frames;
}

// How far a top-level object's extents lie from a window's rectangle; the
// extents of some toolkits include the window manager's frame.
double distance(const Extents& extents, const Rect& window) {
  return std::fabs(extents.x - window.x) + std::fabs(extents.y - window.y) +
         std::fabs(extents.width - window.width) + std::fabs(extents.height - window.height);
}

// A window-relative toolkit's window of the given size inside an X11 window:
// any margin around it (a client-side shadow or resize border that
// _GTK_FRAME_EXTENTS does not declare) is taken to be even on both sides.
Space spaceInside(const Rect& window, const Extents& extents) {
  Space space;
  space.windowRelative = true;
  space.originX = static_cast<int>(std::lround(window.x + std::max(0.0, (window.width - extents.width) / 2)));
  space.originY = static_cast<int>(std::lround(window.y + std::max(0.0, (window.height - extents.height) / 2)));
  return space;
}
}  // namespace

namespace {
FrameChoice frameIn(const std::vector<ObjectRef>& frames, const ObjectRef& application, bool chromium,
                    const std::optional<X11Window>& window, bool soleWindow, int x, int y, int timeout);
}  // namespace

// The application's showing top-level object that holds the point. When
// several do, the one that matches the window the hit test chose (its
// frontmost window at the point) wins, else the active one, else the first.
// A window-relative toolkit's top-level objects all lie at its windows'
// origins: there the one whose size matches the chosen window wins. Every
// frame's facts and extents are asked in one wait.
FrameChoice frameAt(const ObjectRef& application, Pid pid, bool chromium, const std::optional<X11Window>& window,
                    int x, int y, int timeout) {
  bool kept = false;
  // The application's only window, managed, holds the point: its only
  // showing frame is that window (see frameIn).
  const bool soleWindow = window && !window->overrideRedirect && windowsOf(pid).size() == 1;
  FrameChoice choice =
      frameIn(framesOf(application, pid, chromium, false, kept, timeout), application, chromium, window, soleWindow,
              x, y, timeout);
  // A list kept may be out of date after all: the frames are listed afresh
  // when none of them holds the point.
  if (!choice.frame && kept && !isUnanswering(application))
    choice = frameIn(framesOf(application, pid, chromium, true, kept, timeout), application, chromium, window, false,
                     x, y, timeout);
  return choice;
}

namespace {
FrameChoice frameIn(const std::vector<ObjectRef>& frames, const ObjectRef& application, bool chromium,
                    const std::optional<X11Window>& window, bool soleWindow, int x, int y, int timeout) {
  FrameChoice choice;
  if (frames.empty() || isUnanswering(application)) return choice;
  const bool fromWindow = measuresFromWindow(application, timeout);
  if (fromWindow && !window) return choice;  // nothing to measure from
  const AtspiCoordType type = fromWindow ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
  Batch batch;
  std::vector<std::size_t> extentsCalls;
  std::vector<FactsCalls> factsCalls;
  // With one frame, the choice is all but made: its point query and
  // essentials go with the question whether it holds the point.
  const bool single = frames.size() == 1 && !fromWindow;
  // One frame listed while the application's one X window holds the point:
  // that frame holds it too when it is showing, and its extents (a round
  // trip to the X server for GTK 3) need not be asked. A list kept from
  // other windows is not kept (framesOf), and one that turns out wrong
  // (nothing showing) is listed afresh.
  const bool extentsKnown = single && soleWindow;
  std::size_t firstQuery = 0;
  if (single) {
    firstQuery = batch.call(frames[0], kComponent, "GetAccessibleAtPoint",
                            g_variant_new("(iiu)", x, y, static_cast<guint32>(type)), "((so))", timeout);
    if (std::optional<FactsCalls> calls = queueFacts(batch, frames[0], timeout, kEssentials, chromium))
      factsCalls.push_back(*calls);
  }
  for (const ObjectRef& frame : frames) {
    extentsCalls.push_back(extentsKnown ? 0
                                        : batch.call(frame, kComponent, "GetExtents",
                                                     g_variant_new("(u)", static_cast<guint32>(type)), "((iiii))",
                                                     timeout));
    // Only what the choice needs: the window chosen is asked about as the
    // descent starts.
    if (std::optional<FactsCalls> calls = queueFacts(batch, frame, timeout, kStates, chromium))
      factsCalls.push_back(*calls);
  }
  batch.wait();
  for (const FactsCalls& calls : factsCalls) takeFacts(batch, calls);
  if (isUnanswering(application)) return choice;
  double chosenDistance = 0;
  bool chosenActive = false;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Facts& facts = knownFacts(frames[i]);
    const bool showing = facts.has(ATSPI_STATE_SHOWING);
    const std::optional<Extents> rect =
        showing && !extentsKnown ? extentsFrom(batch[extentsCalls[i]]) : std::nullopt;
    const bool active = facts.has(ATSPI_STATE_ACTIVE);
    Space space;
    if (rect && fromWindow) space = spaceInside(window->rect, *rect);
    const bool holdsPoint = extentsKnown ? showing : rect && contains(*rect, space.localX(x), space.localY(y));
    if (!holdsPoint) continue;
    double away = 0;
    if (fromWindow && rect) away = std::fabs(rect->width - window->rect.width) + std::fabs(rect->height - window->rect.height);
    else if (window && rect) away = distance(*rect, window->rect);
    const bool better = !choice.frame || (window ? away < chosenDistance : active && !chosenActive);
    if (better) {
      choice.frame = frames[i];
      choice.space = space;
      choice.extents = rect;
      chosenDistance = away;
      chosenActive = active;
    }
  }
  if (single && choice.frame) {
    choice.firstStep.emplace();
    if (batch[firstQuery].ok()) {
      GVariant* reference = g_variant_get_child_value(batch[firstQuery].value, 0);
      *choice.firstStep = objectFrom(reference);
      g_variant_unref(reference);
    }
  }
  return choice;
}
}  // namespace

// Open menus and drop-downs are override-redirect windows of their own,
// but toolkits such as Qt keep their objects below the menu bar rather than
// as top-level objects, and the window's point query answers with what lies
// under the menu. The menu is found instead by its extents, which match the
// pop-up window: among the frame's menu bars, menus and menu items that are
// showing, a bounded search, one level of it per few waits.
constexpr int kMaxPopupSearch = 160;
constexpr int kMaxPopupDepth = 6;
constexpr int kPopupSlack = 4;  // pixels an edge may differ by

bool matchesWindow(const Extents& extents, const Rect& window) {
  return std::fabs(extents.x - window.x) <= kPopupSlack && std::fabs(extents.y - window.y) <= kPopupSlack &&
         std::fabs(extents.width - window.width) <= kPopupSlack &&
         std::fabs(extents.height - window.height) <= kPopupSlack;
}

namespace {
// Gecko's pop-up panels (Firefox's application menu) are panels among the
// frame's children.
bool isPopupRole(AtspiRole role) {
  return role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_LIST_BOX ||
         role == ATSPI_ROLE_LIST || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_TOOL_TIP ||
         role == ATSPI_ROLE_PANEL;
}

// GTK 3 keeps a menu bar in the boxes (fillers, panels) of its window.
bool leadsToPopups(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_MENU_BAR || role == ATSPI_ROLE_MENU ||
         role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_COMBO_BOX ||
         role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_PANEL;
}

bool inside(const Extents& rect, const Rect& window) {
  return rect.width > 0 && rect.height > 0 && rect.x >= window.x - kPopupSlack && rect.y >= window.y - kPopupSlack &&
         rect.x + rect.width <= window.x + window.width + kPopupSlack &&
         rect.y + rect.height <= window.y + window.height + kPopupSlack;
}

// GTK 3 has no object for a menu's pop-up window: the menu bar's item
// (role menu) holds the menu's items itself and keeps the extents of the
// item in the bar. Such a menu is the pop-up when its first item lies in
// the pop-up window; the first items of all of them are asked in two waits.
ObjectRef menuWithItemsIn(const std::vector<ObjectRef>& menus, const Rect& window, int timeout) {
  Batch batch;
  for (const ObjectRef& menu : menus)
    batch.call(menu, "org.a11y.atspi.Accessible", "GetChildAtIndex", g_variant_new("(i)", 0), "((so))", timeout);
  batch.wait();
  std::vector<ObjectRef> owners, firstItems;
  for (std::size_t i = 0; i < menus.size(); ++i) {
    if (!batch[i].ok()) continue;
    GVariant* reference = g_variant_get_child_value(batch[i].value, 0);
    if (ObjectRef item = objectFrom(reference)) {
      owners.push_back(menus[i]);
      firstItems.push_back(std::move(item));
    }
    g_variant_unref(reference);
  }
  const std::vector<std::optional<Extents>> rects = extentsOfAll(firstItems, ATSPI_COORD_TYPE_SCREEN, timeout);
  for (std::size_t i = 0; i < owners.size(); ++i)
    if (rects[i] && inside(*rects[i], window)) return owners[i];
  return {};
}

// The last pop-up found, by X window: pointing around in an open menu asks
// for it request after request.
std::uint32_t popupWindow = 0;
ObjectRef popupObject;
}  // namespace

void forgetFramesOf(const std::vector<std::string>& gone, bool everything) {
  if (everything) framesOfConnection.clear();
  for (const std::string& bus : gone) framesOfConnection.erase(bus);
  if (everything || std::find(gone.begin(), gone.end(), popupObject.bus) != gone.end()) {
    popupObject = {};
    popupWindow = 0;
  }
}

ObjectRef popupFor(const ObjectRef& frame, const X11Window& window, int timeout) {
  if (popupObject && popupWindow == window.id) {
    const std::optional<Extents> rect = extentsOf(popupObject, ATSPI_COORD_TYPE_SCREEN, timeout);
    if (rect && matchesWindow(*rect, window.rect)) return popupObject;
  }
  std::vector<std::pair<ObjectRef, int>> queue{{frame, 0}};
  ObjectRef found;
  int examined = 0;
  for (std::size_t next = 0; next < queue.size() && !found && examined < kMaxPopupSearch; ++next) {
    const int depth = queue[next].second;
    const std::vector<ObjectRef> children =
        childrenOf(queue[next].first, kMaxPopupSearch - examined, timeout);
    examined += static_cast<int>(children.size());
    fetchFacts(children, timeout, kEssentials | kStates);
    std::vector<ObjectRef> candidates;
    for (const ObjectRef& child : children) {
      const Facts& facts = factsOf(child, timeout);
      if (!facts.exists || !facts.has(ATSPI_STATE_SHOWING)) continue;
      if (isPopupRole(facts.role)) candidates.push_back(child);
      if (leadsToPopups(facts.role) && depth + 1 < kMaxPopupDepth) queue.emplace_back(child, depth + 1);
    }
    const std::vector<std::optional<Extents>> rects = extentsOfAll(candidates, ATSPI_COORD_TYPE_SCREEN, timeout);
    std::vector<ObjectRef> menus;
    for (std::size_t i = 0; i < candidates.size() && !found; ++i) {
      if (rects[i] && matchesWindow(*rects[i], window.rect)) found = candidates[i];
      else if (knownFacts(candidates[i]).role == ATSPI_ROLE_MENU && knownFacts(candidates[i]).childCount > 0)
        menus.push_back(candidates[i]);
    }
    if (!found && !menus.empty()) found = menuWithItemsIn(menus, window.rect, timeout);
  }
  if (found) {
    popupObject = found;
    popupWindow = window.id;
  }
  return found;
}

// Drawn on top: the last one that holds the point wins. Its index among
// the window's children is all that tells a popover from the content, so
// only GTK 3 is asked (see the header).
constexpr int kMaxPopovers = 8;
ObjectRef popoverAt(const ObjectRef& frame, int x, int y, int timeout) {
  const Facts& facts = factsOf(frame, timeout);
  if (!facts.exists || facts.childCount <= 1) return {};
  std::vector<ObjectRef> children = childrenOf(frame, kMaxPopovers + 1, timeout);
  if (children.size() <= 1) return {};
  children.erase(children.begin());  // the window's content
  fetchFacts(children, timeout, kStates);
  std::erase_if(children, [](const ObjectRef& child) { return !knownFacts(child).has(ATSPI_STATE_SHOWING); });
  const std::vector<std::optional<Extents>> rects = extentsOfAll(children, ATSPI_COORD_TYPE_SCREEN, timeout);
  for (std::size_t i = children.size(); i-- > 0;)
    if (rects[i] && contains(*rects[i], x, y)) return children[i];
  return {};
}

namespace {
// A rule of org.a11y.atspi.Collection.GetMatches, "(aiia{ss}iaiiasib)",
// that matches a showing, expanded combo box. States and roles travel as
// bit sets in 32-bit words (two for states, four for roles).
GVariant* expandedComboBoxRule() {
  const std::uint64_t states = (std::uint64_t{1} << ATSPI_STATE_EXPANDED) | (std::uint64_t{1} << ATSPI_STATE_SHOWING);
  const gint32 stateWords[2] = {static_cast<gint32>(states & 0xffffffffu), static_cast<gint32>(states >> 32)};
  gint32 roleWords[4] = {};
  roleWords[ATSPI_ROLE_COMBO_BOX / 32] = static_cast<gint32>(1u << (ATSPI_ROLE_COMBO_BOX % 32));
  const auto all = static_cast<gint32>(ATSPI_Collection_MATCH_ALL);
  const auto any = static_cast<gint32>(ATSPI_Collection_MATCH_ANY);
  return g_variant_new("(@aii@a{ss}i@aii@asib)",
                       g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, stateWords, 2, sizeof(gint32)), all,
                       g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0), all,
                       g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, roleWords, 4, sizeof(gint32)), any,
                       g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0), all, FALSE);
}

bool isListRole(AtspiRole role) {
  return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_LIST_BOX ||
         role == ATSPI_ROLE_LIST;
}

// The first few expanded combo boxes below each of these top-level
// objects, all asked in one wait, with the top-level object each lies in:
// the application walks its own tree for them (the Collection interface),
// which costs one message where a walk over the bus would cost one per
// object.
constexpr int kMaxExpandedCombos = 4;
std::vector<std::pair<ObjectRef, ObjectRef>> expandedComboBoxesIn(const std::vector<ObjectRef>& frames, int timeout) {
  Batch batch;
  for (const ObjectRef& frame : frames)
    batch.call(frame, "org.a11y.atspi.Collection", "GetMatches",
               g_variant_new("(@(aiia{ss}iaiiasib)uib)", expandedComboBoxRule(),
                             static_cast<guint32>(ATSPI_Collection_SORT_ORDER_CANONICAL), kMaxExpandedCombos, TRUE),
               "(a(so))", timeout);
  batch.wait();
  std::vector<std::pair<ObjectRef, ObjectRef>> found;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!batch[i].ok()) continue;
    GVariant* matches = g_variant_get_child_value(batch[i].value, 0);
    const gsize count = std::min<gsize>(g_variant_n_children(matches), kMaxExpandedCombos);
    for (gsize k = 0; k < count; ++k) {
      GVariant* reference = g_variant_get_child_value(matches, k);
      if (ObjectRef combo = objectFrom(reference)) found.emplace_back(std::move(combo), frames[i]);
      g_variant_unref(reference);
    }
    g_variant_unref(matches);
  }
  return found;
}
}  // namespace

// The page's frames are the application's other showing top-level objects
// (their states were asked with the frame choice). Only the list's items
// are held to their extents: Chromium gives the list itself a box at the
// combo box (160x10 there), not where it is shown. Of several expanded
// combo boxes (the browser's own among them), the one whose list has an
// item at the point is the one shown.
constexpr int kMaxComboChildren = 4;
ListHit openListItemAt(const ObjectRef& application, const ObjectRef& popupFrame, int x, int y, int timeout) {
  const auto known = framesOfConnection.find(application.bus);
  if (known == framesOfConnection.end()) return {};
  std::vector<ObjectRef> frames;
  for (const ObjectRef& frame : known->second.frames)
    if (frame != popupFrame && knownFacts(frame).has(ATSPI_STATE_SHOWING)) frames.push_back(frame);
  for (const auto& [combo, window] : expandedComboBoxesIn(frames, timeout)) {
    const std::vector<ObjectRef> children = childrenOf(combo, kMaxComboChildren, timeout);
    fetchFacts(children, timeout, kEssentials);
    for (const ObjectRef& child : children) {
      if (!isListRole(knownFacts(child).role)) continue;
      if (const ObjectRef item = childHolding(child, Space{}, x, y, Pick::first, timeout))
        return {descend(item, Space{}, x, y, timeout), window};
    }
  }
  return {};
}

// The label a form shows before a field without a labelled-by relation
// (Qt 5 exports none for KeePassXC's forms): among the siblings of the
// field, else of its container (not a field itself), a label whose box lies to the field's left
// on the field's middle line, the nearest. Only the siblings' roles are
// asked, and the extents of the labels among them.
constexpr int kMaxLabelClimb = 2;
constexpr int kMaxLabelGap = 240;  // pixels between a label and its field
constexpr int kLabelOverlap = 4;   // pixels a label may reach into its field
constexpr int kMaxLabelSiblings = 64;
ObjectRef labelBeside(const ObjectRef& field, int timeout) {
  const std::optional<Extents> box = extentsOf(field, ATSPI_COORD_TYPE_SCREEN, timeout);
  if (!box || box->width <= 0 || box->height <= 0) return {};
  const int middle = box->y + box->height / 2;
  ObjectRef current = field;
  for (int level = 0; level < kMaxLabelClimb; ++level) {
    const ObjectRef parent = parentOf(current, timeout);
    if (!parent || isApplicationObject(parent)) return {};
    // Inside another field (GTK 3's combo box around its entry) the label
    // belongs to that field, which is named as such.
    const AtspiRole around = roleOf(parent, timeout);
    if (isWindowRole(around) || isTextEntryRole(around)) return {};
    const std::vector<ObjectRef> siblings = childrenOf(parent, kMaxLabelSiblings, timeout);
    Batch roles;
    for (const ObjectRef& sibling : siblings)
      roles.call(sibling, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)", timeout);
    roles.wait();
    std::vector<ObjectRef> labels;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      if (!roles[i].ok() || siblings[i] == current) continue;
      guint32 role = 0;
      g_variant_get(roles[i].value, "(u)", &role);
      if (role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC) labels.push_back(siblings[i]);
    }
    const std::vector<std::optional<Extents>> rects = extentsOfAll(labels, ATSPI_COORD_TYPE_SCREEN, timeout);
    ObjectRef best;
    int bestGap = kMaxLabelGap + 1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const std::optional<Extents>& rect = rects[i];
      if (!rect || rect->y > middle || middle >= rect->y + rect->height) continue;
      const int gap = box->x - (rect->x + rect->width);
      if (gap >= -kLabelOverlap && gap < bestGap) {
        best = labels[i];
        bestGap = gap;
      }
    }
    if (best) return best;
    current = parent;
  }
  return {};
}

}  // namespace hitname::linux_backend
