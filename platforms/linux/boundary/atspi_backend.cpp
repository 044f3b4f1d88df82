// The accessibility side of the boundary on Linux, over AT-SPI's D-Bus
// interfaces (bus/): the request's life, element handles, the point
// query, and the boundary's reads, which atspi_attributes.cpp answers in
// the vocabulary the core reads. What a request learns about an object is
// asked in one wait and kept for the request (atspi_objects.h), so a
// batched read of an element's small attributes costs at most one wait,
// and none for an object the descent to the point has already passed. One
// lock serialises every call on the bus (the SIGTERM sweep runs on another
// thread).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "access/platform.h"
#include "access/rect.h"
#include "cache/atspi_applications.h"
#include "bus/atspi_batch.h"
#include "boundary/atspi_element.h"
#include "locate/atspi_locate.h"
#include "locate/atspi_popups.h"
#include "cache/atspi_connections.h"
#include "cache/atspi_kept.h"
#include "cache/atspi_objects.h"
#include "cache/atspi_request.h"
#include "cache/atspi_texts.h"
#include "boundary/atspi_role_facts.h"
#include "linux.h"

namespace hitname {
namespace linux_backend {

// The first request into an application may find its tree not built yet
// (Gecko builds it when a client first asks): it is looked at again after a
// short wait, at most this many times.
constexpr auto kFirstRequestWait = std::chrono::milliseconds(200);
constexpr int kFirstRequestLooks = 8;

int milliseconds(float seconds) {
  if (!(seconds > 0)) return 1;
  return static_cast<int>(std::lround(std::min(seconds, 600.0f) * 1000.0f));
}

std::optional<std::string> firstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line) || line.empty()) return std::nullopt;
  return line;
}

std::uint64_t accessibilityMessages() { return busMessages(); }
std::uint64_t accessibilityWaits() { return busWaits(); }
std::uint64_t accessibilityWaitMicroseconds() { return busWaitMicroseconds(); }

}  // namespace linux_backend

namespace platform {
using namespace linux_backend;
namespace {
Code applicationElementAt(OpaqueElement* opaque, const WindowEntry& window, int px, int py, Element& result);

// Everything this request read of objects, the texts read ahead with it;
// under the backend's lock.
void forgetRequestFacts() {
  linux_backend::forgetFacts();
  forgetTextsAhead();
}
}

void retain(ElementHandle handle) { ++handle->references; }

void release(ElementHandle handle) {
  if (--handle->references > 0) return;
  delete handle;
}

bool isProcessTrusted() {
  std::lock_guard lock(busLock);
  return ensureBus();
}

// What the last request learnt about objects is forgotten where the
// applications' events cannot tell its change (atspi_kept.h), and so is
// everything about applications that have left the bus.
void beginRequest() {
  std::lock_guard lock(busLock);
  if (!ensureBus()) return;
  beginBusRequest();
  bool everything = false;
  const std::vector<std::string> gone = takeGoneConnections(everything);
  if (everything || !gone.empty()) connectionsGone(gone, everything);
  beginCacheRequest();
}

// The facts of objects; what is kept per connection (toolkits, frames,
// processes) holds for the connection's whole life and stays.
void forgetFacts() {
  std::lock_guard lock(busLock);
  forgetRequestFacts();
}

void endRequest() {
  std::lock_guard lock(busLock);
  endCacheRequest();
}

Element createSystemWide() {
  auto* element = new OpaqueElement;
  element->kind = Kind::systemWide;
  return Element::adopt(element);
}

Element createApplication(Pid pid) {
  auto* element = new OpaqueElement;
  element->kind = Kind::application;
  element->pid = pid;
  return Element::adopt(element);
}

Code setMessagingTimeout(const Element& element, float seconds) {
  if (!element) return kErrorIllegalArgument;
  element.get()->timeoutMilliseconds = milliseconds(seconds);
  return kSuccess;
}

Code copyElementAtPosition(const Element& element, float x, float y, const AskedWindow& window, Element& found) {
  if (!element || !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6f || std::fabs(y) > 1e6f)
    return kErrorIllegalArgument;
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  OpaqueElement* opaque = element.get();
  const int timeout = opaque->timeoutMilliseconds;

  if (opaque->kind == Kind::systemWide) {
    // The whole screen: the owner of the window the hit test chose.
    if (window.entry.owner == 0) return kErrorNoValue;
    Element application = createApplication(window.entry.owner);
    application.get()->timeoutMilliseconds = timeout;
    return copyElementAtPosition(application, x, y, window, found);
  }

  Element result;
  const Code code = [&] {
    std::lock_guard lock(busLock);
    if (!ensureBus()) return kErrorCannotComplete;
    if (opaque->kind == Kind::element) {
      if (isUnanswering(opaque->object)) return kErrorCannotComplete;
      const ObjectRef hit = descend(opaque->object, opaque->space, px, py, timeout);
      result = Element::adopt(wrap(presentedBy(hit, timeout), timeout));
      result.get()->hit = true;
      result.get()->space = opaque->space;
      result.get()->window = opaque->window;
      result.get()->windowTitle = opaque->windowTitle;
      return kSuccess;
    }
    return applicationElementAt(opaque, window.entry, px, py, result);
  }();
  if (code == kSuccess) found = std::move(result);
  return code;
}

namespace {
// Where a descent into an application that has not built its tree yet
// stops: at the window or its document, or at a control that Gecko has
// made but not yet filled (no name and no children, where its name comes
// from the text inside it).
bool isUnbuiltLanding(const ObjectRef& object, int timeout) {
  const Facts& facts = factsOf(object, timeout);
  const AtspiRole role = facts.exists ? facts.role : ATSPI_ROLE_INVALID;
  if (role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DOCUMENT_WEB ||
      role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_INVALID)
    return true;
  const bool namedByContent = hasPresentationalChildren(role) || role == ATSPI_ROLE_LINK ||
                              role == ATSPI_ROLE_HEADING || role == ATSPI_ROLE_LIST_ITEM;
  return namedByContent && facts.childCount == 0 && (!facts.name || facts.name->empty()) &&
         (!facts.description || facts.description->empty());
}

// The pixel of [start, start + length) nearest to `value`.
int nearestInside(int value, double start, double length) {
  const int first = static_cast<int>(std::ceil(start));
  const int last = std::max(first, static_cast<int>(std::ceil(start + length)) - 1);
  return std::clamp(value, first, last);
}

// While the descent into a fresh application ends at the window or its
// document (`deepest`), looks again after a short wait, once per
// application; the deepest object then. Chromium builds its tree only when
// switched on, which the hit test does after this lookup, and waits for
// itself.
ObjectRef lookWhileUnbuilt(const ObjectRef& application, bool chromium, const ObjectRef& start, const Space& space,
                           ObjectRef deepest, int px, int py, int timeout) {
  if (!firstQueryInto(application) || !isUnbuiltLanding(deepest, timeout) || chromium) return deepest;
  for (int look = 0; look < kFirstRequestLooks && isUnbuiltLanding(deepest, timeout) && !isUnanswering(application);
       ++look) {
    // Asking for the landing's children is what makes Gecko build them.
    childrenOf(deepest, 1, timeout);
    std::this_thread::sleep_for(kFirstRequestWait);
    forgetRequestFacts();  // what was learnt before the wait may be stale
    deepest = descend(start, space, px, py, timeout);
  }
  return deepest;
}

Code applicationElementOnce(OpaqueElement* opaque, const WindowEntry& asked, int px, int py, Element& result) {
  const int timeout = opaque->timeoutMilliseconds;
  // The window the hit test chose, as this backend listed it.
  const std::optional<linux_backend::X11Window> window = linux_backend::listedWindow(asked.number, opaque->pid);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ObjectRef application = findApplication(opaque->pid, timeout);
    if (!application || isUnanswering(application)) return kErrorCannotComplete;
    const bool chromium = isChromium(application, opaque->pid);
    // What is kept about the application is used only once its events
    // sent before this request are in; those may say its top-level objects
    // changed.
    if (syncFacts(application.bus, timeout)) topLevelsChanged(application.bus);
    // A point on the window manager's frame (title bar, borders) is
    // answered by the window itself, as a title bar belongs to its window:
    // the frame is chosen at the nearest point of the window's content.
    const bool onDecoration = window && !holdsPoint(window->rect, px, py);
    const int cx = onDecoration ? nearestInside(px, window->rect.x, window->rect.width) : px;
    const int cy = onDecoration ? nearestInside(py, window->rect.y, window->rect.height) : py;
    FrameChoice choice = frameAt(application, opaque->pid, chromium, window, cx, cy, timeout);
    if (!choice.frame) {
      // An application that does not answer costs one timeout, not more.
      if (isUnanswering(application)) return kErrorCannotComplete;
      // A remembered application that no longer answers is looked up afresh
      // once: the pid may belong to a new connection now.
      if (factsOf(application, timeout).exists || attempt > 0) return kErrorNoValue;
      if (isUnanswering(application)) return kErrorCannotComplete;
      forgetApplication(opaque->pid);
      continue;
    }
    if (onDecoration) {
      result = Element::adopt(wrap(choice.frame, timeout));
      result.get()->hit = true;
      result.get()->space = choice.space;
      result.get()->window = choice.frame;
      result.get()->windowTitle = window->title;
      return kSuccess;
    }
    ObjectRef start = choice.frame;
    if (window && window->overrideRedirect && !choice.space.windowRelative && choice.extents &&
        !matchesWindow(*choice.extents, window->rect)) {
      if (ObjectRef popup = popupFor(choice.frame, *window, timeout)) start = popup;
    } else if (isGtk3(application)) {
      if (ObjectRef popover = popoverAt(choice.frame, px, py, timeout)) start = popover;
    }
    ObjectRef deepest =
        descend(start, choice.space, px, py, timeout, std::move(choice.answered));
    deepest = lookWhileUnbuilt(application, chromium, start, choice.space, deepest, px, py, timeout);
    ObjectRef hitWindow = choice.frame;
    // A pop-up whose top-level object holds nothing (Chromium's open
    // <select>): the list lies in the page, which is the window.
    if (window && window->overrideRedirect && deepest == choice.frame && !choice.space.windowRelative &&
        knownFacts(choice.frame).childCount == 0) {
      if (const ListHit list = openListItemAt(application, choice.frame, px, py, timeout); list.item) {
        deepest = list.item;
        hitWindow = list.window;
      }
    }
    result = Element::adopt(wrap(presentedBy(deepest, timeout), timeout));
    result.get()->hit = true;
    result.get()->space = choice.space;
    result.get()->window = hitWindow;
    // The pop-up's X window has no title to lend the page's window.
    if (window && hitWindow == choice.frame) result.get()->windowTitle = window->title;
    return kSuccess;
  }
  return kErrorNoValue;
}

// What is kept about the application from earlier requests is used before
// its ping (atspi_events.h) is answered, so that the ping's round trip
// overlaps the pass's own waits. Where events arrived from it before that answer,
// what the pass read may have been stale: it is made again with everything
// asked afresh (rare: the application changed just before the request).
Code applicationElementAt(OpaqueElement* opaque, const WindowEntry& window, int px, int py, Element& result) {
  useKeptFactsAhead(true);
  const Code code = applicationElementOnce(opaque, window, px, py, result);
  useKeptFactsAhead(false);
  if (keptFactsConfirmed()) return code;
  result = Element();
  forgetRequestFacts();
  return applicationElementOnce(opaque, window, px, py, result);
}
}  // namespace

Code copyAttributeValue(const Element& element, std::string_view attribute, Value& value) {
  if (!element) return kErrorIllegalArgument;
  OpaqueElement* opaque = element.get();
  if (opaque->kind == Kind::systemWide) return kErrorAttributeUnsupported;
  // The old value is given back outside the lock: releasing an element
  // inside it must never wait on it.
  Value result;
  const Code code = [&] {
    std::lock_guard lock(busLock);
    if (!ensureBus()) return kErrorCannotComplete;
    if (opaque->kind == Kind::application) return applicationAttribute(opaque, attribute, result);
    return elementRead(opaque, attribute, result);
  }();
  if (code == kSuccess) value = std::move(result);
  return code;
}

// Every attribute of the batch from the element's facts, asked in one wait
// (or none, when the descent has asked already). An application element's
// few attributes are read one at a time.
Code copyMultipleAttributeValues(const Element& element, std::span<const std::string_view> attributes,
                                 std::uint32_t options, std::vector<AttributeResult>& values) {
  if (!element) return kErrorIllegalArgument;
  OpaqueElement* opaque = element.get();
  if (opaque->kind != Kind::element) return kErrorNotImplemented;
  std::vector<AttributeResult> results(attributes.size());
  const Code code = [&] {
    std::lock_guard lock(busLock);
    if (!ensureBus()) return kErrorCannotComplete;
    if (isUnanswering(opaque->object)) return kErrorCannotComplete;
    // A top-level object's attributes and relations are asked for only
    // when needed (see queueFacts): it is read one attribute at a time.
    if (isTopLevel(opaque->object)) return kErrorNotImplemented;
    // The essentials in one wait (none when the descent asked them). Its
    // relations, for AXTitleUIElement, are worth a question of their own
    // only where the description may read them (mayNeedLabel); any other
    // element is read one attribute at a time, from what is known, and its
    // relations are asked only if they are read after all.
    const Facts& facts = factsOf(opaque->object, opaque->timeoutMilliseconds);
    if (isUnanswering(opaque->object)) return kErrorCannotComplete;
    if (!facts.wasAsked(kRelations)) {
      if (!mayNeedLabel(facts, opaque->hit)) return kErrorNotImplemented;
      factsOf(opaque->object, opaque->timeoutMilliseconds, kRelations);
      if (isUnanswering(opaque->object)) return kErrorCannotComplete;
    }
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      results[i].code = elementRead(opaque, attributes[i], results[i].value);
      if (results[i].code == kErrorCannotComplete) return kErrorCannotComplete;
      if (results[i].code != kSuccess && (options & kCopyMultipleStopOnError) != 0) return results[i].code;
    }
    return kSuccess;
  }();
  if (code == kSuccess) values = std::move(results);
  return code;
}

Code isAttributeSettable(const Element& element, std::string_view attribute, bool& settable) {
  settable = false;
  if (!element) return kErrorIllegalArgument;
  OpaqueElement* opaque = element.get();
  if (opaque->kind != Kind::element) return kSuccess;
  if (attribute != "AXValue") return kSuccess;
  std::lock_guard lock(busLock);
  if (!ensureBus()) return kErrorCannotComplete;
  const int timeout = opaque->timeoutMilliseconds;
  if (isUnanswering(opaque->object)) return kErrorCannotComplete;
  const Facts& facts = factsOf(opaque->object, timeout, kStates);
  if (isUnanswering(opaque->object)) return kErrorCannotComplete;
  if (!facts.exists) return kErrorFailure;
  if (!isTextEntryRole(facts.role)) return kSuccess;
  if (facts.role == ATSPI_ROLE_COMBO_BOX || facts.role == ATSPI_ROLE_SPIN_BUTTON) {
    settable = static_cast<bool>(typedTextHolder(opaque->object, timeout));
    return kSuccess;
  }
  settable = isEditableNow(facts);
  return kSuccess;
}

Code setAttributeValue(const Element& element, std::string_view attribute, bool value) {
  if (!element) return kErrorIllegalArgument;
  OpaqueElement* opaque = element.get();
  if (opaque->kind != Kind::application || attribute != "AXManualAccessibility")
    return kErrorAttributeUnsupported;
  // Chromium offers no way to switch its web content off again over
  // AT-SPI; it stays on until the application quits.
  if (!value) return kErrorAttributeUnsupported;
  std::lock_guard lock(busLock);
  if (!ensureBus()) return kErrorCannotComplete;
  const ObjectRef application = findApplication(opaque->pid, opaque->timeoutMilliseconds);
  if (!application) return kErrorCannotComplete;
  // Reading the application object's attributes is what Chromium takes as
  // an assistive technology asking: it builds its tree in response.
  return askForWebContent(application, opaque->timeoutMilliseconds) ? kSuccess : kErrorCannotComplete;
}

// An accessible object is named by its connection on the bus and its path:
// local, nothing crosses the bus.
bool sameElement(const Element& a, const Element& b) {
  if (!a || !b) return !a && !b;
  const OpaqueElement* x = a.get();
  const OpaqueElement* y = b.get();
  if (x == y) return true;
  if (x->kind != y->kind) return false;
  if (x->kind == Kind::systemWide) return true;
  if (x->kind == Kind::application) return x->pid == y->pid;
  return x->object == y->object;
}

std::size_t elementHash(const Element& element) {
  if (!element) return 0;
  const OpaqueElement* opaque = element.get();
  if (opaque->kind != Kind::element) return std::hash<Pid>{}(opaque->pid) ^ static_cast<std::size_t>(opaque->kind);
  return ObjectRefHash{}(opaque->object);
}

Code getPid(const Element& element, Pid& pid) {
  if (!element) return kErrorIllegalArgument;
  OpaqueElement* opaque = element.get();
  if (opaque->kind == Kind::application) {
    pid = opaque->pid;
    return kSuccess;
  }
  if (opaque->kind != Kind::element) return kErrorIllegalArgument;
  std::lock_guard lock(busLock);
  if (!ensureBus()) return kErrorCannotComplete;
  std::optional<Pid> owner = pidOf(opaque->object, opaque->timeoutMilliseconds);
  if (!owner) return kErrorCannotComplete;
  pid = *owner;
  return kSuccess;
}

std::optional<RunningApplication> runningApplication(Pid pid) {
  if (pid <= 0) return std::nullopt;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink(proc + "/exe", error);
  if (error && !std::filesystem::exists(proc, error)) return std::nullopt;

  RunningApplication application;
  if (!executable.empty() && executable.is_absolute())
    application.bundlePath = executable.parent_path().string();
  // The name docks and window lists show, from the desktop entry; else the
  // accessible application's name; else the process's name.
  application.localizedName =
      linux_backend::desktopEntryName(pid, executable.is_absolute() ? executable.string() : std::string());
  if (!application.localizedName) {
    std::lock_guard lock(busLock);
    if (ensureBus()) {
      const ObjectRef accessible = findApplication(pid, 500);
      if (accessible && !isUnanswering(accessible)) application.localizedName = applicationName(accessible, 500);
    }
  }
  if (!application.localizedName) application.localizedName = firstLine(proc + "/comm");
  return application;
}

void sleepMicroseconds(std::uint32_t microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

}  // namespace platform
}  // namespace hitname
