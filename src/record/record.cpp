// The recorder over the boundary. It asks each point the way the hit test
// does (every window that holds the point, not only the first), then reads
// every element found there and every element those lead to through an
// element-valued attribute (parent, window, title element), each once,
// with all that a description may read of it. The description's walks only
// ever move along those attributes, so the recording answers every call a
// replay of these points can make, whatever own pid or skip list it uses.
#include "record/record.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "access/limits.h"
#include "access/platform.h"
#include "access/readers.h"
#include "access/request_reads.h"
#include "access/unanswering.h"
#include "describe/describe.h"
#include "describe/vocabulary.h"
#include "hittest/hittest.h"
#include "pages/pages.h"
#include "record/lookups.h"
#include "record/plist_json.h"
#include "record/withhold.h"

namespace hitname::record {

namespace {

using Json = nlohmann::ordered_json;

// Far more than the few dozen elements a point leads to; a runaway tree
// ends here instead of filling the disk.
constexpr std::size_t kMaxElements = 20'000;

// An element met while recording.
struct Known {
  Element element;
  std::string id;
  bool read = false;
};

struct Recorder {
  std::vector<Known> known;
  // The cleaned value of each secure field, by element id: held here only
  // to find the texts that repeat it, never written.
  std::map<std::string, std::string> secureValues;
  // What the helper compares of each editable field's content, by element
  // id; the content itself is never written.
  std::map<std::string, FieldContent> fieldContents;
  std::unordered_multimap<std::size_t, std::size_t> byHash;  // elementHash -> index in known
  std::deque<std::size_t> pending;                           // met, not read yet
  Json elements = Json::object();
  std::set<Pid> pids;      // whose registry entries are recorded
  std::set<Pid> refusing;  // applications that refused a batched read
  int nextId = 1;
  bool full = false;
};

Json errorJson(Code code) { return Json{{"error", code}}; }

// The index of the element in `known`, adding it under `id` (or a fresh id)
// when no known element is the same; nothing once the recording is full.
std::optional<std::size_t> identify(Recorder& recorder, const Element& element, std::string id = {}) {
  const std::size_t hash = platform::elementHash(element);
  const auto [first, last] = recorder.byHash.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (platform::sameElement(recorder.known[it->second].element, element)) return it->second;
  if (recorder.known.size() >= kMaxElements) {
    recorder.full = true;
    return std::nullopt;
  }
  if (id.empty()) id = 'e' + std::to_string(recorder.nextId++);
  recorder.known.push_back(Known{element.copy(), std::move(id), false});
  recorder.byHash.emplace(hash, recorder.known.size() - 1);
  return recorder.known.size() - 1;
}

// The id of an element met as a value, queued to be read. A window met as
// a window (AXWindow) is read next and through that very handle, even when
// it was met first as a parent: a backend may know more of a window
// through the element found in it (on Linux, the title its title bar shows
// when the window object has none), and the description reads the title
// that way.
std::optional<std::string> meet(Recorder& recorder, const Element& element, bool isWindow) {
  const auto index = identify(recorder, element);
  if (!index) return std::nullopt;
  Known& known = recorder.known[*index];
  if (!known.read) {
    if (isWindow) {
      known.element = element.copy();
      recorder.pending.push_front(*index);
    } else {
      recorder.pending.push_back(*index);
    }
  }
  return known.id;
}

// How a read is written: the value, or the failure code. A read of an
// attribute the element does not have is left out: the recorded desktop
// answers a missing attribute with that same failure. Kinds that mean
// nothing to the helper are written as attributed text, another such kind.
void putRead(Recorder& recorder, Json& attributes, std::string_view name, Code code, const Value& value) {
  if (code == kErrorAttributeUnsupported) return;
  Json json;
  if (code != kSuccess) {
    json = errorJson(code);
  } else {
    switch (value.kind) {
      case Value::Kind::empty:
        json = nullptr;
        break;
      case Value::Kind::text:
        json = value.text;
        break;
      case Value::Kind::truth:
        json = value.truth;
        break;
      case Value::Kind::element: {
        const auto id = value.element ? meet(recorder, value.element, name == "AXWindow") : std::nullopt;
        if (!id) return;  // the recording is full: the walk ends here
        json = Json{{"element", *id}};
        break;
      }
      case Value::Kind::other:
        json = Json{{"attributed", ""}};
        break;
    }
  }
  attributes[std::string(name)] = std::move(json);
}

std::int64_t microsecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

// The small attributes of an element: one batched read where the
// application takes them, else one read each. Sets `hang` when the element
// let its first call run into the messaging timeout; then it is recorded as
// not answering rather than read call by call, each costing the timeout.
// A quick failure (an application without an accessible object, an
// element of an application already unanswering) is recorded as the
// failure it is.
Code readSmallAttributes(const Element& element, std::vector<AttributeResult>& results, bool& hang) {
  hang = false;
  auto started = std::chrono::steady_clock::now();
  const Code code = platform::copyMultipleAttributeValues(element, kSmallAttributes, 0, results);
  if (code == kSuccess && results.size() == kSmallAttributes.size()) return kSuccess;
  if (code == kErrorCannotComplete || code == kErrorInvalidElement) {
    hang = ranIntoTimeout(code, microsecondsSince(started), kMessagingTimeout);
    results.clear();
    results.resize(kSmallAttributes.size());
    for (AttributeResult& result : results) result.code = code;
    return code;
  }
  // Refused as a batch: the reads the helper would make one by one.
  results.clear();
  results.resize(kSmallAttributes.size());
  for (std::size_t i = 0; i < kSmallAttributes.size(); ++i) {
    started = std::chrono::steady_clock::now();
    results[i].code = platform::copyAttributeValue(element, kSmallAttributes[i], results[i].value);
    if (i == 0 && ranIntoTimeout(results[i].code, microsecondsSince(started), kMessagingTimeout)) {
      hang = true;
      break;
    }
  }
  return code;
}

// The value only where the helper's own rule lets it show: never a
// password, nor text inside a password field, nor the value of an
// element that cannot be told apart from one. A secure field's value,
// which the helper reads to compare, is read to find the texts that
// repeat it and written as withheld (withholdSecrets). So is an
// editable field's content, which the helper reads only to compare
// its labels with (withholdFieldContents).
// `code` is what reading the small attributes gave; `inside`, whether the
// element may lie inside a secure field.
void putValue(Recorder& recorder, Json& attributes, const Element& element, const std::string& id, Code code,
              bool inside) {
  const auto role = code != kErrorCannotComplete ? string(element, "AXRole", nameLimit) : std::nullopt;
  if (code != kErrorCannotComplete && valueMayShow(element, role)) {
    Value value;
    const Code valueCode = platform::copyAttributeValue(element, "AXValue", value);
    if (valueCode == kSuccess && value.kind == Value::Kind::text && isEditable(element)) {
      if (auto content = fieldContent(element)) {
        recorder.fieldContents[id] = std::move(*content);
        attributes["AXValue"] = withheld();
      } else {
        attributes["AXValue"] = nullptr;  // blank: the helper reads no content either
      }
    } else {
      putRead(recorder, attributes, "AXValue", valueCode, value);
    }
  } else if (code != kErrorCannotComplete && !inside && string(element, "AXSubrole", nameLimit) == "AXSecureTextField") {
    if (auto value = string(element, "AXValue", kNoLimit)) {
      recorder.secureValues[id] = std::move(*value);
      attributes["AXValue"] = withheld();
    }
  }
}

// Reads one element: pid, small attributes, the value where the helper
// could show it, settability of the value, and the page attributes of an
// application element the helper creates.
void readElement(Recorder& recorder, std::size_t index) {
  recorder.known[index].read = true;
  // Copies: reading meets new elements, which moves `known`.
  const Element element = recorder.known[index].element.copy();
  const std::string id = recorder.known[index].id;
  Json entry = Json::object();

  Pid pid = 0;
  const bool hasPid = platform::getPid(element, pid) == kSuccess;
  if (hasPid) {
    entry["pid"] = pid;
    recorder.pids.insert(pid);
  }

  std::vector<AttributeResult> results;
  bool hang = false;
  const Code code = readSmallAttributes(element, results, hang);
  if (code == kErrorNotImplemented && hasPid) recorder.refusing.insert(pid);
  if (hang) {
    entry["hang"] = true;
  } else if (code == kErrorInvalidElement) {
    // Gone: an id without attributes answers every read as gone.
  } else {
    Json attributes = Json::object();
    // Inside a secure field nothing but the role and the links to other
    // elements is written: any text there may be the password.
    const bool inside = code != kErrorCannotComplete && mayLieInSecureField(element);
    for (std::size_t i = 0; i < kSmallAttributes.size(); ++i) {
      const bool text = results[i].code == kSuccess && results[i].value.kind == Value::Kind::text;
      if (inside && text && kSmallAttributes[i] != "AXRole" && kSmallAttributes[i] != "AXSubrole") continue;
      putRead(recorder, attributes, kSmallAttributes[i], results[i].code, results[i].value);
    }

    putValue(recorder, attributes, element, id, code, inside);
    withholdEditorTitle(attributes);
    if (id.rfind("app:", 0) == 0) {
      for (const std::string_view name : kPageAttributes) {
        Value value;
        const Code pageCode = platform::copyAttributeValue(element, name, value);
        putRead(recorder, attributes, name, pageCode, value);
      }
    }
    entry["attributes"] = std::move(attributes);

    bool settable = false;
    const Code settableCode = platform::isAttributeSettable(element, "AXValue", settable);
    if (settableCode != kSuccess)
      entry["settable"]["AXValue"] = errorJson(settableCode);
    else if (settable)
      entry["settable"]["AXValue"] = true;
  }
  // Merged: a lookup element may hold its hit rules already.
  Json& slot = recorder.elements[id];
  if (!slot.is_object()) slot = Json::object();
  for (auto& [key, value] : entry.items()) slot[key] = std::move(value);
}

void drain(Recorder& recorder) {
  while (!recorder.pending.empty()) {
    const std::size_t index = recorder.pending.front();
    recorder.pending.pop_front();
    if (!recorder.known[index].read) readElement(recorder, index);
  }
}

// Creates the lookup element once, as the hit test does, under its fixed id.
void addLookup(Recorder& recorder, const WindowCandidate& window) {
  const std::string id = lookupId(window);
  if (recorder.elements.contains(id)) return;
  identify(recorder, lookupElementOf(window), id);
  recorder.elements[id] = Json::object();
  if (!window.windowServer) recorder.pids.insert(window.owner);
}

const Element* knownElement(const Recorder& recorder, const std::string& id) {
  for (const Known& known : recorder.known)
    if (known.id == id) return &known.element;
  return nullptr;
}

// Records the answer of one position query as a hit rule for the 1x1
// square at the point (asked, as the hit test asks, in 32-bit floats).
void recordHit(Recorder& recorder, const WindowCandidate& window, const AskedWindow& asked, float x, float y,
               std::set<Pid>& waitingForPage) {
  const std::string lookupId = record::lookupId(window);
  const Element* known = knownElement(recorder, lookupId);
  if (!known) return;
  const Element lookup = known->copy();  // reading moves `known`
  const auto index = identify(recorder, lookup);
  if (index && !recorder.known[*index].read && !window.windowServer) readElement(recorder, *index);
  if (recorder.elements[lookupId].contains("hang")) return;

  // A query that waits for web content may take longer than the timeout
  // without hanging.
  const bool waits = waitsForPage(window, waitingForPage);
  Element found;
  const auto started = std::chrono::steady_clock::now();
  const Code code = lookUpAsHitTest(lookup, window, asked, x, y, waitingForPage, found);
  if (!waits && ranIntoTimeout(code, microsecondsSince(started), kMessagingTimeout)) {
    recorder.elements[lookupId]["hang"] = true;
    return;
  }
  Json rule = {{"rect", {x, y, 1, 1}}};
  if (code != kSuccess) {
    rule["error"] = code;
  } else if (!found) {
    rule["empty"] = true;
  } else if (const auto id = meet(recorder, found, false)) {
    rule["element"] = *id;
  } else {
    rule["error"] = kErrorNoValue;  // the recording is full
  }
  recorder.elements[lookupId]["hits"].push_back(std::move(rule));
}

Json appsJson(const Recorder& recorder) {
  Json apps = Json::object();
  for (const Pid pid : recorder.pids) {
    const auto app = platform::runningApplication(pid);
    if (!app) continue;
    Json entry = {{"name", app->localizedName ? Json(*app->localizedName) : Json(nullptr)},
                  {"bundle", app->bundlePath ? Json(*app->bundlePath) : Json(nullptr)}};
    if (recorder.refusing.contains(pid)) entry["refusesBatchedReads"] = true;
    apps[std::to_string(pid)] = std::move(entry);
  }
  return apps;
}

}  // namespace

Recording recordDesktop(const std::vector<Point>& points, bool withPages) {
  Recording recording;
  Recorder recorder;
  const auto list = platform::copyWindowList(kWindowListOptions, 0);
  if (!list) {
    recording.windowList = false;
    return recording;
  }
  const std::vector<ListedCandidate> windows = windowsToAsk(*list);

  // Every window that holds a point is asked, not only the first: the hit
  // test goes on behind a window that gives nothing, and a replay with
  // another own pid or skip list walks further than this one would.
  for (const Point& point : points)
    for (const auto& [at, window] : windows)
      if (rectContainsPoint(window.bounds, point.x, point.y)) addLookup(recorder, window);

  std::set<Pid> waitingForPage;
  std::set<Pid> pagesOff;  // without --pages: Chromium-based, web content off
  for (const Pid pid : std::set<Pid>(recorder.pids)) {
    const Element* application = knownElement(recorder, "app:" + std::to_string(pid));
    if (!application || !isChromium(pid)) continue;
    if (withPages) {
      if (turnOnPages(pid)) waitingForPage.insert(pid);
    } else if (!pagesOn(application->copy())) {
      pagesOff.insert(pid);
    }
  }

  std::set<std::pair<std::string, std::pair<float, float>>> asked;
  for (const Point& point : points) {
    // Each point is one request, as each request of the helper is.
    const RequestReads request;
    const auto x = static_cast<float>(point.x);
    const auto y = static_cast<float>(point.y);
    for (const auto& [at, window] : windows) {
      if (!rectContainsPoint(window.bounds, point.x, point.y)) continue;
      if (asked.insert({lookupId(window), {x, y}}).second)
        recordHit(recorder, window, askedWindow(*list, at, point.x, point.y), x, y, waitingForPage);
      drain(recorder);
    }
  }
  if (withPages) turnOffPages();
  for (const Pid pid : pagesOff) {
    // Some platforms take any client reading an element's attributes as
    // the switch (Chromium over AT-SPI): the recording may then hold a part
    // of the content, and it stays on.
    const Element* application = knownElement(recorder, "app:" + std::to_string(pid));
    const bool switchedByReading = application && pagesOn(application->copy());
    recording.notes.push_back("the application with pid " + std::to_string(pid) +
                              " is Chromium-based and its web content was off" +
                              (switchedByReading ? " (reading it switched the content on)" : "") +
                              "; record with --pages to capture what the helper sees there.");
  }
  if (recorder.full)
    recording.notes.push_back("the recording stopped following elements after " + std::to_string(kMaxElements) +
                              " of them; walks end where it stopped.");

  withholdSecrets(recorder.elements, recorder.secureValues);
  withholdFieldContents(recorder.elements, recorder.fieldContents);
  recorder.secureValues.clear();
  recorder.fieldContents.clear();

  Json& desktop = recording.desktop;
  desktop = Json::object();
  desktop["comment"] = "Recorded by hitname-record.";
  desktop["trusted"] = true;
  desktop["windows"] = windowListJson(*list);
  desktop["apps"] = appsJson(recorder);
  desktop["elements"] = std::move(recorder.elements);
  return recording;
}

}  // namespace hitname::record
