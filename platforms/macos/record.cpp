// The recorder. It reads elements from the Accessibility API directly
// rather than through the boundary, because it must tell apart what the
// boundary folds together (numbers, lists and attributed text are all
// `other` to the helper, but a recording keeps them apart), and it needs
// CFEqual to give one element one id however it was reached. What the hit
// test does (which windows, the lookup elements, the position queries with
// the wait for web content, the page switch) goes through the boundary by
// the hit test's own code (record/lookups.h), so that it is asked exactly
// as the helper asks it.
//
// Every reference a Create or Copy call hands out lives in a CFRef or, from
// the boundary, an Element; the elements met are kept in `Recording::known`
// until the recording ends.
#include "record.h"

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/limits.h"
#include "access/platform.h"
#include "access/readers.h"
#include "access/request_reads.h"
#include "cf.h"
#include "describe/describe.h"
#include "hittest/window_list.h"
#include "pages/pages.h"
#include "record/lookups.h"
#include "record/plist_json.h"
#include "record/withhold.h"

namespace hitname::macos {

namespace {

using Json = nlohmann::ordered_json;

// Ancestors recorded above an element found at a point. The description
// examines at most 5 ancestors for an editable field, 5 more for a name
// and 12 above that for the context (22 in all); the in-page test 15.
constexpr int kAncestors = 24;

// Everything a description reads of an element, AXParent and AXValue
// aside (they have rules of their own below).
constexpr const char* kDescriptionAttributes[] = {
    "AXRole", "AXSubrole", "AXRoleDescription", "AXTitle",          "AXDescription",
    "AXPlaceholderValue", "AXHelp", "AXTitleUIElement", "AXWindow"};

// An element met while recording, and how many of its ancestors have been
// recorded (-1: none of it yet).
struct Known {
  CFRef<AXUIElementRef> element;
  std::string id;
  int ancestors = -1;
};

struct Recording {
  std::vector<Known> known;  // indices stay valid; references into it do not
  Json elements = Json::object();
  // The cleaned value of each secure field, by element id: held here only
  // to find the texts that repeat it, never written.
  std::map<std::string, std::string> secureValues;
  // What the helper compares of each editable field's content, by element
  // id; the content itself is never written.
  std::map<std::string, record::FieldContent> fieldContents;
  std::set<Pid> pids;  // whose registry entries are recorded
  int nextId = 1;
};

// The index of the element in `known`, adding it under `id` (or a fresh
// id) when no known element is CFEqual to it.
std::size_t identify(Recording& recording, CFRef<AXUIElementRef> element, std::string id = {}) {
  for (std::size_t i = 0; i < recording.known.size(); ++i)
    if (CFEqual(recording.known[i].element.get(), element.get())) return i;
  if (id.empty()) id = 'e' + std::to_string(recording.nextId++);
  recording.known.push_back(Known{std::move(element), std::move(id), -1});
  return recording.known.size() - 1;
}

// The boundary's handle of an element, a reference of its own.
Element handleOf(AXUIElementRef element) {
  return Element::adopt(toHandle(static_cast<AXUIElementRef>(CFRetain(element))));
}

// The element behind a boundary handle, a reference of its own.
CFRef<AXUIElementRef> elementOf(const Element& handle) {
  return CFRef<AXUIElementRef>::adopt(static_cast<AXUIElementRef>(CFRetain(toAX(handle.get()))));
}

// One attribute read: the code and, on success, the value (maybe empty).
struct Read {
  AXError code = kAXErrorSuccess;
  CFRef<CFTypeRef> value;
};

Read copyAttribute(AXUIElementRef element, std::string_view name) {
  Read read;
  const CFRef<CFStringRef> cfName = makeCFString(name);
  read.code = AXUIElementCopyAttributeValue(element, cfName.get(), read.value.out());
  if (read.code != kAXErrorSuccess) read.value.reset();  // released unread, as the helper does
  return read;
}

std::string record(Recording& recording, std::size_t index, int ancestors);

Json errorJson(AXError code) { return Json{{"error", code}}; }

Json numberJson(CFNumberRef number) {
  std::int64_t integer = 0;
  if (!CFNumberIsFloatType(number) && CFNumberGetValue(number, kCFNumberSInt64Type, &integer))
    return Json{{"number", integer}};
  double real = 0;
  CFNumberGetValue(number, kCFNumberFloat64Type, &real);
  // JSON has no NaN or infinity; the helper only sees "a number" anyway.
  return Json{{"number", std::isfinite(real) ? real : 0.0}};
}

// The recorded form of a value read with code 0. An element is recorded
// itself, without ancestors. A list is never followed by a description,
// so its entries are not recorded. Kinds that the format does not name
// (points, sizes, URLs, ...) are written as attributed text: every one of
// them is a value of another kind to the helper, and so is that.
Json valueJson(Recording& recording, CFRef<CFTypeRef> value) {
  const CFTypeRef raw = value.get();
  if (raw == nullptr) return nullptr;
  if (isType(raw, CFStringGetTypeID())) return utf8FromCFString(static_cast<CFStringRef>(raw));
  if (isType(raw, CFBooleanGetTypeID())) return CFBooleanGetValue(static_cast<CFBooleanRef>(raw)) != 0;
  if (isType(raw, AXUIElementGetTypeID())) {
    auto element = CFRef<AXUIElementRef>::adopt(static_cast<AXUIElementRef>(value.release()));
    return Json{{"element", record(recording, identify(recording, std::move(element)), 0)}};
  }
  if (isType(raw, CFNumberGetTypeID())) return numberJson(static_cast<CFNumberRef>(raw));
  if (isType(raw, CFArrayGetTypeID())) return Json{{"elements", Json::array()}};
  if (isType(raw, CFAttributedStringGetTypeID()))
    return Json{{"attributed", utf8FromCFString(CFAttributedStringGetString(static_cast<CFAttributedStringRef>(raw)))}};
  return Json{{"attributed", ""}};
}

// How a read is written: the value, or the failure code. A read of an
// attribute the element does not have is left out (the recorded desktop
// answers a missing attribute with that same failure).
void putRead(Recording& recording, Json& attributes, std::string_view name, Read read) {
  if (read.code == kAXErrorAttributeUnsupported) return;
  Json json = read.code == kAXErrorSuccess ? valueJson(recording, std::move(read.value)) : errorJson(read.code);
  attributes[std::string(name)] = std::move(json);
}

bool isText(CFTypeRef value) {
  return isType(value, CFStringGetTypeID()) || isType(value, CFAttributedStringGetTypeID());
}

// The helper's own password rule, as the recorder over the boundary keeps
// it (src/record): of an element inside a secure field no text is written,
// only the role and the links to other elements; a value is read only
// where valueMayShow lets it show. A secure field's value, which the
// helper reads to compare its labels with, is read for that alone and
// written as withheld, and so is every text the helper compares with it
// that repeats it (record::withholdSecrets, at the end). An editable
// field's content, which the helper reads only to compare its labels with,
// is withheld likewise (record::withholdFieldContents).
Json attributesOf(Recording& recording, AXUIElementRef element, const std::string& id, bool isApplication) {
  const Element handle = handleOf(element);
  const bool inside = record::mayLieInSecureField(handle);
  Json attributes = Json::object();
  for (const char* name : kDescriptionAttributes) {
    Read read = copyAttribute(element, name);
    const bool role = std::string_view(name) == "AXRole" || std::string_view(name) == "AXSubrole";
    if (inside && !role && isText(read.value.get())) continue;
    putRead(recording, attributes, name, std::move(read));
  }
  std::optional<std::string> secret;
  if (!inside && string(handle, "AXSubrole", nameLimit) == "AXSecureTextField")
    secret = string(handle, "AXValue", kNoLimit);
  if (valueMayShow(handle, string(handle, "AXRole", nameLimit))) {
    Read value = copyAttribute(element, "AXValue");
    if (value.code == kAXErrorSuccess && isText(value.value.get()) && isEditable(handle)) {
      if (auto content = record::fieldContent(handle)) {
        recording.fieldContents[id] = std::move(*content);
        attributes["AXValue"] = record::withheld();
      } else if (isType(value.value.get(), CFAttributedStringGetTypeID())) {
        attributes["AXValue"] = Json{{"attributed", ""}};  // a kind the helper reads no text of
      } else {
        attributes["AXValue"] = nullptr;  // blank: the helper reads no content either
      }
    } else {
      putRead(recording, attributes, "AXValue", std::move(value));
    }
  } else if (secret) {
    recording.secureValues[id] = std::move(*secret);
    attributes["AXValue"] = record::withheld();
  } else {
    // The recording answers as an element without a value would.
    attributes["AXValue"] = errorJson(kAXErrorAttributeUnsupported);
  }
  record::withholdEditorTitle(attributes);
  if (isApplication)
    for (const std::string_view name : kPageAttributes)
      putRead(recording, attributes, name, copyAttribute(element, name));
  return attributes;
}

Json settableJson(AXUIElementRef element, std::string_view name) {
  const CFRef<CFStringRef> cfName = makeCFString(name);
  Boolean settable = false;
  const AXError code = AXUIElementIsAttributeSettable(element, cfName.get(), &settable);
  if (code != kAXErrorSuccess) return errorJson(code);
  return settable != 0;
}

// The AXParent entry, recording the parent with one ancestor less.
Json parentJson(Recording& recording, AXUIElementRef element, int ancestors) {
  Read read = copyAttribute(element, "AXParent");
  if (read.code != kAXErrorSuccess) return errorJson(read.code);
  if (isType(read.value.get(), AXUIElementGetTypeID())) {
    auto parent = CFRef<AXUIElementRef>::adopt(static_cast<AXUIElementRef>(read.value.release()));
    return Json{{"element", record(recording, identify(recording, std::move(parent)), ancestors - 1)}};
  }
  return valueJson(recording, std::move(read.value));
}

// Records the element at `index` with `ancestors` ancestors above it and
// returns its id. An element met again with a longer way up gets only its
// AXParent entry redone; with a shorter one, nothing.
std::string record(Recording& recording, std::size_t index, int ancestors) {
  const std::string id = recording.known[index].id;
  const int recorded = recording.known[index].ancestors;
  if (recorded >= ancestors || recording.elements[id].contains("hang")) return id;
  recording.known[index].ancestors = ancestors;  // set first: a cycle of parents ends here
  const AXUIElementRef element = recording.known[index].element.get();

  // An element that lets its first read time out is recorded as unanswering
  // rather than read attribute by attribute, each costing the timeout.
  if (recorded < 0 && copyAttribute(element, "AXRole").code == kAXErrorCannotComplete) {
    recording.elements[id]["hang"] = true;
    return id;
  }
  if (recorded < 0) {
    pid_t pid = 0;
    if (AXUIElementGetPid(element, &pid) == kAXErrorSuccess) {
      recording.elements[id]["pid"] = pid;
      recording.pids.insert(pid);
    }
    Json attributes = attributesOf(recording, element, id, id.rfind("app:", 0) == 0);
    recording.elements[id]["attributes"] = std::move(attributes);
    recording.elements[id]["settable"]["AXValue"] = settableJson(element, "AXValue");
  }
  // Without ancestors the AXParent entry is left out, so a walk from here
  // ends here, as it does on the way the helper reaches this element.
  if (ancestors > 0) {
    Json parent = parentJson(recording, element, ancestors);
    recording.elements[id]["attributes"]["AXParent"] = std::move(parent);
  }
  return id;
}


AXUIElementRef knownElement(const Recording& recording, const std::string& id) {
  for (const Known& known : recording.known)
    if (known.id == id) return known.element.get();
  return nullptr;
}

// Creates the window's lookup element once, as the hit test does. Done for
// every window before any element is recorded, so that an application
// element reached as an ancestor gets its app:<pid> id.
void addLookup(Recording& recording, const WindowCandidate& window) {
  const std::string id = record::lookupId(window);
  if (knownElement(recording, id) != nullptr) return;
  identify(recording, elementOf(lookupElementOf(window)), id);
  recording.elements[id]["hits"] = Json::array();
  if (!window.windowServer) recording.pids.insert(window.owner);
}

// One position query as the hit test makes it (in 32-bit floats, with its
// wait for web content just switched on), written as a hit rule for the
// 1x1 square at the point.
void recordHit(Recording& recording, const WindowCandidate& window, const AskedWindow& asked, float x, float y,
               std::set<Pid>& waitingForPage) {
  const std::string lookup = record::lookupId(window);
  const AXUIElementRef element = knownElement(recording, lookup);
  if (element == nullptr || recording.elements[lookup].contains("hang")) return;
  Element found;
  const Code code = record::lookUpAsHitTest(handleOf(element), window, asked, x, y, waitingForPage, found);
  Json rule = {{"rect", {x, y, 1, 1}}};
  if (code != kSuccess)
    rule["error"] = code;
  else if (!found)
    rule["empty"] = true;
  else
    rule["element"] = record(recording, identify(recording, elementOf(found)), kAncestors);
  recording.elements[lookup]["hits"].push_back(std::move(rule));
}

Json appsJson(const std::set<Pid>& pids) {
  Json apps = Json::object();
  for (const Pid pid : pids) {
    const auto app = platform::runningApplication(pid);
    if (!app) continue;
    apps[std::to_string(pid)] = {
        {"name", app->localizedName ? Json(*app->localizedName) : Json(nullptr)},
        {"bundle", app->bundlePath ? Json(*app->bundlePath) : Json(nullptr)}};
  }
  return apps;
}

// Switches web content on in the Chromium-based applications among the
// lookups, exactly as the helper's first request into them does, and
// returns those whose content the hit test then waits for. Called before
// any element is recorded, when `pids` holds the owners of the lookups
// only.
std::set<Pid> switchPagesOn(const Recording& recording) {
  std::set<Pid> waitingForPage;
  for (const Pid pid : recording.pids)
    if (turnOnPages(pid)) waitingForPage.insert(pid);
  return waitingForPage;
}

// Without --pages, the notes that say where the recording will miss web
// content the helper would switch on.
std::vector<std::string> pagesOffNotes(const Recording& recording) {
  std::vector<std::string> notes;
  for (const Pid pid : recording.pids) {
    const AXUIElementRef element = knownElement(recording, "app:" + std::to_string(pid));
    if (element == nullptr || !isChromium(pid) || pagesOn(handleOf(element))) continue;
    notes.push_back("the application with pid " + std::to_string(pid) +
                    " is Chromium-based and its web content is off; record with --pages to capture what the "
                    "helper sees there.");
  }
  return notes;
}

}  // namespace

record::Recording recordDesktop(const std::vector<Point>& points, bool withPages) {
  Recording recording;
  const auto list = platform::copyWindowList(kWindowListOptions, 0);
  if (!list) {
    record::Recording none;
    none.windowList = false;
    return none;
  }
  const std::vector<record::ListedCandidate> windows = record::windowsToAsk(*list);

  // Every window that contains a point is asked, not only the first: the
  // helper goes on behind a window that gives nothing, and a replay with
  // another own pid or skip list walks further than this one would.
  for (const Point& point : points)
    for (const auto& [at, window] : windows)
      if (rectContainsPoint(window.bounds, point.x, point.y)) addLookup(recording, window);
  std::vector<std::string> notes = withPages ? std::vector<std::string>{} : pagesOffNotes(recording);
  std::set<Pid> waitingForPage = withPages ? switchPagesOn(recording) : std::set<Pid>{};

  // Application elements are recorded after all of them exist.
  for (std::size_t i = 0; i < recording.known.size(); ++i)
    if (recording.known[i].id.rfind("app:", 0) == 0) record(recording, i, 0);

  std::set<std::pair<std::string, std::pair<float, float>>> asked;
  for (const Point& point : points) {
    // Each point is one request, as in the recorder over the boundary: the
    // position queries go through the boundary, whose budgets for
    // applications that do not answer start afresh with every request.
    const RequestReads request;
    const auto x = static_cast<float>(point.x);
    const auto y = static_cast<float>(point.y);
    for (const auto& [at, window] : windows) {
      if (!rectContainsPoint(window.bounds, point.x, point.y)) continue;
      if (asked.insert({record::lookupId(window), {x, y}}).second)
        recordHit(recording, window, askedWindow(*list, at, point.x, point.y), x, y, waitingForPage);
    }
  }

  if (withPages) turnOffPages();
  record::withholdSecrets(recording.elements, recording.secureValues);
  record::withholdFieldContents(recording.elements, recording.fieldContents);

  Json desktop = Json::object();
  desktop["comment"] = "Recorded by hitname-record.";
  desktop["trusted"] = true;
  desktop["windows"] = record::windowListJson(*list);
  desktop["apps"] = appsJson(recording.pids);
  desktop["elements"] = std::move(recording.elements);
  return record::Recording{std::move(desktop), std::move(notes)};
}

}  // namespace hitname::macos
