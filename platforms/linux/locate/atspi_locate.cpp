// Locating the object at a point over AT-SPI; atspi_locate.h.
#include "locate/atspi_locate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bus/atspi_answers.h"
#include "cache/atspi_applications.h"
#include "cache/atspi_connections.h"
#include "cache/atspi_chains.h"
#include "locate/atspi_point_queries.h"
#include "toolkits/atspi_roles.h"

namespace hitname::linux_backend {

namespace {
constexpr const char* kComponent = "org.a11y.atspi.Component";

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
  const bool extentsKnown = check && knownFacts(chain.back()).wasAsked(kExtents);
  Batch batch;
  const std::size_t extents =
      check && !extentsKnown ? batch.call(chain.back(), kComponent, "GetExtents",
                         Arguments().uint32(space.type()), "((iiii))", timeout)
            : 0;
  std::vector<FactsCalls> asked;
  // The first object of the chain, the frame, is known already.
  for (std::size_t i = 1; i + 1 < chain.size(); ++i)
    if (std::optional<FactsCalls> calls = queueFacts(batch, chain[i], timeout, kEssentials)) asked.push_back(*calls);
  if (chain.size() >= 2) {
    const Facts& last = knownFacts(chain.back());
    // Its relations where its role and name say the description may read
    // them, or where those are not known yet.
    const bool relations = !last.wasAsked(kEssentials) || mayNeedLabel(last, true);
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

}  // namespace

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
ObjectRef descend(const ObjectRef& start, const Space& space, int x, int y, int timeout, PointAnswers answered) {
  const int lx = space.localX(x), ly = space.localY(y);
  // Answers at another point (or in other coordinates) are no answers here.
  if (answered.x != lx || answered.y != ly || answered.type != space.type()) answered.byObject.clear();
  answered.x = lx;
  answered.y = ly;
  answered.type = space.type();
  if (!answered.byObject.count(start)) {
    // The start's own point query, with those of the objects the descent
    // from it found nearest passed (where an answer differs, pointQuery
    // follows the chain that holds the object answered).
    Batch batch;
    const QueuedQuery own = queuePointQuery(batch, start, space, lx, ly, timeout);
    const std::vector<QueuedQuery> queued =
        queueGuess(batch, firstGuess(start, lx, ly), start, start, answered, space, lx, ly, timeout);
    batch.wait();
    takeGuess(batch, queued, answered);
    answered.byObject.insert_or_assign(start, takePointQuery(batch, own).value_or(ObjectRef{}));
  }
  std::vector<ObjectRef> chain{start};
  std::vector<ObjectRef> asked;  // whose point queries this descent used, in order
  for (int level = 0; level < kMaxDescent; ++level) {
    asked.push_back(chain.back());
    ObjectRef next = pointQuery(chain.back(), start, answered, space, lx, ly, timeout);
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
  keepChain(start, lx, ly, std::move(asked));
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
// Kept in the connection's record (Connection::frames, frameWindows).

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
  Connection& known = connectionOf(application.bus);
  kept = !fresh && !known.frames.empty() && !windows.empty() && known.frameWindows == windows;
  if (kept) return known.frames;
  known.frames = listFrames(application, chromium, timeout);
  known.frameWindows = std::move(windows);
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
// How the frames' extents were measured, for choosing among them: from
// the window (`window` then known), or known to hold the point where the
// frame shows.
struct Measure {
  bool fromWindow;
  bool extentsKnown;
  const std::optional<X11Window>& window;
};

// Chooses among the frames, from their answers in `batch`, the one that
// holds the point: nearest the window's own size and place when the window
// is known, else the active one first.
void pickFrame(FrameChoice& choice, const std::vector<ObjectRef>& frames, const Batch& batch,
               const std::vector<std::size_t>& extentsCalls, const Measure& measure, int x, int y) {
  const bool fromWindow = measure.fromWindow, extentsKnown = measure.extentsKnown;
  const std::optional<X11Window>& window = measure.window;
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
}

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
                            Arguments().int32(x).int32(y).uint32(type), "((so))", timeout);
    if (std::optional<FactsCalls> calls = queueFacts(batch, frames[0], timeout, kEssentials, chromium))
      factsCalls.push_back(*calls);
  }
  for (const ObjectRef& frame : frames) {
    extentsCalls.push_back(extentsKnown ? 0
                                        : batch.call(frame, kComponent, "GetExtents",
                                                     Arguments().uint32(type), "((iiii))",
                                                     timeout));
    // Only what the choice needs: the window chosen is asked about as the
    // descent starts.
    if (std::optional<FactsCalls> calls = queueFacts(batch, frame, timeout, kStates, chromium))
      factsCalls.push_back(*calls);
  }
  // The objects the descent from that frame found nearest passed come
  // along (after the frames' own questions: a top-level object among them
  // is known as one, and not asked).
  choice.answered.x = x;
  choice.answered.y = y;
  choice.answered.type = type;
  std::vector<QueuedQuery> guessed;
  if (single) {
    const Space screen;
    guessed = queueGuess(batch, firstGuess(frames[0], x, y), frames[0], frames[0], choice.answered, screen, x, y,
                         timeout);
  }
  batch.wait();
  for (const FactsCalls& calls : factsCalls) takeFacts(batch, calls);
  takeGuess(batch, guessed, choice.answered);
  if (isUnanswering(application)) return choice;
  const Measure measure{fromWindow, extentsKnown, window};
  pickFrame(choice, frames, batch, extentsCalls, measure, x, y);
  // The frame's own answer is the descent's first step: a failed call ends
  // it there.
  if (single && choice.frame)
    choice.answered.byObject.insert_or_assign(frames[0], pointAnswer(batch[firstQuery]).value_or(ObjectRef{}));
  else
    choice.answered.byObject.clear();
  return choice;
}
}  // namespace

std::vector<ObjectRef> keptFramesOf(const std::string& bus) { return knownConnection(bus).frames; }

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
      std::uint32_t role = 0;
      if (siblings[i] == current || !uint32Of(roles[i], role)) continue;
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
