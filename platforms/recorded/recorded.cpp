// The recorded-desktop backend. One mutex guards the desktop, the call
// record and the reference counts, because the SIGTERM road reaches the
// backend from a second thread. Nothing sleeps while holding it, and no
// Element is destroyed while holding it (a destructor calls release(),
// which takes the mutex again).
#include "recorded.h"

#include "access/timeouts.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
// Windows hands a descriptor to no child unless asked, and reads a file in
// text mode (CR LF folded, Ctrl-Z taken for its end) unless told otherwise.
#define O_CLOEXEC O_BINARY
#endif

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <thread>

namespace hitname {

struct OpaqueElement {
  std::string id;
  std::int64_t references = 1;
  float timeoutSeconds = 0;  // 0: the process's timeout
};

namespace recorded {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kDefaultTimeoutMicroseconds = 6'000'000;
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxFileBytes = 64u << 20;
// What a withheld text reads as: eight bullets, as a password field shows.
constexpr const char* kWithheldText = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

struct StoredValue {
  enum class Kind { text, truth, element, other, error, empty };
  Kind kind = Kind::empty;
  std::string text;  // text, or the element id
  bool truth = false;
  Code code = kSuccess;  // for Kind::error
};

struct HitRule {
  enum class Kind { element, error, empty };
  Rect rect;
  Kind kind = Kind::empty;
  std::string element;
  Code code = kSuccess;
};

struct Settable {
  bool flag = false;
  Code code = kSuccess;
};

struct ElementRecord {
  std::optional<Pid> pid;
  std::map<std::string, StoredValue, std::less<>> attributes;
  std::map<std::string, Settable, std::less<>> settable;
  std::map<std::string, Code, std::less<>> set;  // kSuccess: the set is taken
  std::vector<HitRule> hits;
  std::optional<std::vector<HitRule>> pageHits;
  std::int64_t pageDelay = 0;
  bool hang = false;
  // Microseconds every call that messages the element waits before it is
  // answered; one at or beyond its timeout is a hang.
  std::int64_t delay = 0;
  // Changed by calls: a page attribute set true, and position queries since.
  bool pagesOn = false;
  std::int64_t queriesSincePagesOn = 0;
};

struct Desktop {
  bool trusted = true;
  std::optional<Plist> windows;
  std::map<Pid, RunningApplication> apps;
  std::map<std::string, ElementRecord, std::less<>> elements;
  // Applications that answer no batched read.
  std::set<Pid> refusingBatchedReads;
};

std::mutex mutex;
Desktop desktop;
std::vector<Call> recordedCalls;
std::map<std::string, std::size_t, std::less<>> callCounts;
bool keeping = true;
bool refusingAll = false;
bool realTime = false;
std::int64_t virtualClock = 0;
std::FILE* traceFile = nullptr;
std::int64_t liveCount = 0;
// Set on the system-wide element: the timeout of every element that has
// none of its own. 0: the platform default.
float processTimeoutSeconds = 0;

// ---- loading ----

struct LoadError {
  std::string message;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw LoadError{where.empty() ? what : where + ": " + what};
}

std::string quoted(const std::string& key) {
  // Plain keys, the usual case, need no serializer: the loader names every
  // element and attribute it reads this way.
  bool plain = true;
  for (const char c : key) plain = plain && c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  if (plain) {
    std::string out;
    out.reserve(key.size() + 2);
    out.push_back('"');
    out.append(key);
    out.push_back('"');
    return out;
  }
  return Json(key).dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string member(const std::string& where, const std::string& key) {
  return where + "[" + quoted(key) + "]";
}

std::string field(const std::string& where, const std::string& key) {
  return where.empty() ? key : where + "." + key;
}

void expectObject(const Json& json, const std::string& where) {
  if (!json.is_object()) fail(where, "expected an object");
}

void onlyKeys(const Json& json, const std::string& where, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : json.items()) {
    bool known = false;
    for (auto name : allowed) known = known || key == name;
    if (!known) fail(where, "unknown key " + quoted(key));
  }
}

std::int64_t integerIn(const Json& json, const std::string& where, std::int64_t low, std::int64_t high,
                       const char* what) {
  bool ok = false;
  std::int64_t value = 0;
  if (json.is_number_integer() && !json.is_number_unsigned()) {
    value = json.get<std::int64_t>();
    ok = true;
  } else if (json.is_number_unsigned() && json.get<std::uint64_t>() <= std::uint64_t(high)) {
    value = std::int64_t(json.get<std::uint64_t>());
    ok = true;
  }
  if (!ok || value < low || value > high) fail(where, std::string("expected ") + what);
  return value;
}

Pid pidFrom(const Json& json, const std::string& where) {
  return Pid(integerIn(json, where, std::numeric_limits<Pid>::min(), std::numeric_limits<Pid>::max(),
                       "a process id (a 32-bit integer)"));
}

Code codeFrom(const Json& json, const std::string& where) {
  auto code = integerIn(json, where, std::numeric_limits<Code>::min(), std::numeric_limits<Code>::max(),
                        "a non-zero 32-bit error code");
  if (code == kSuccess) fail(where, "expected a non-zero 32-bit error code");
  return Code(code);
}

// {"error": code}, the only object form that several places accept.
std::optional<Code> errorObject(const Json& json, const std::string& where) {
  if (!json.is_object() || json.size() != 1 || !json.contains("error")) return std::nullopt;
  return codeFrom(json["error"], field(where, "error"));
}

double numberFrom(const Json& json, const std::string& where) {
  if (!json.is_number()) fail(where, "expected a number");
  return json.get<double>();
}

// `where()` names the value for a message; it is only called on failure,
// since a desktop holds many values and naming each one cost a good part of
// loading it.
template <class Where>
StoredValue valueFrom(const Json& json, const Where& where) {
  StoredValue value;
  if (json.is_null()) return value;
  if (json.is_string()) {
    value.kind = StoredValue::Kind::text;
    value.text = json.get<std::string>();
    return value;
  }
  if (json.is_boolean()) {
    value.kind = StoredValue::Kind::truth;
    value.truth = json.get<bool>();
    return value;
  }
  if (json.is_object() && json.size() == 1) {
    const std::string key = json.begin().key();
    const Json& inner = json.begin().value();
    const auto at = [&] { return field(where(), key); };
    if (key == "element") {
      if (!inner.is_string()) fail(at(), "expected an element id (a string)");
      value.kind = StoredValue::Kind::element;
      value.text = inner.get<std::string>();
      return value;
    }
    if (key == "elements") {
      if (!inner.is_array()) fail(at(), "expected a list of element ids");
      for (const auto& id : inner)
        if (!id.is_string()) fail(at(), "expected a list of element ids");
      value.kind = StoredValue::Kind::other;
      return value;
    }
    if (key == "number") {
      if (!inner.is_number()) numberFrom(inner, at());
      value.kind = StoredValue::Kind::other;
      return value;
    }
    if (key == "attributed") {
      if (!inner.is_string()) fail(at(), "expected a string");
      value.kind = StoredValue::Kind::other;
      return value;
    }
    if (key == "error") {
      value.kind = StoredValue::Kind::error;
      value.code = codeFrom(inner, at());
      return value;
    }
    // A text that is, or repeats, a secure field's value, kept out of the
    // recording: every one reads as the same stand-in, so the helper's
    // test that passes over a label repeating the value holds as it did.
    if (key == "withheld") {
      if (inner != true) fail(at(), "expected true");
      value.kind = StoredValue::Kind::text;
      value.text = kWithheldText;
      return value;
    }
  }
  fail(where(),
       "expected a string, truth value, null or one of {\"element\"}, {\"elements\"}, {\"number\"}, "
       "{\"attributed\"}, {\"error\"}, {\"withheld\"}");
}

std::vector<HitRule> hitsFrom(const Json& json, const std::string& where) {
  if (!json.is_array()) fail(where, "expected a list of hit rules");
  std::vector<HitRule> rules;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto at = where + "[" + std::to_string(i) + "]";
    const auto& rule = json[i];
    expectObject(rule, at);
    onlyKeys(rule, at, {"rect", "element", "error", "empty"});
    HitRule hit;
    if (!rule.contains("rect")) fail(at, "missing \"rect\"");
    const auto& rect = rule["rect"];
    const auto rectAt = field(at, "rect");
    if (!rect.is_array() || rect.size() != 4) fail(rectAt, "expected [x, y, width, height]");
    hit.rect = {numberFrom(rect[0], rectAt), numberFrom(rect[1], rectAt), numberFrom(rect[2], rectAt),
                numberFrom(rect[3], rectAt)};
    if (hit.rect.width < 0 || hit.rect.height < 0) fail(rectAt, "width and height must not be negative");
    const int answers = int(rule.contains("element")) + int(rule.contains("error")) + int(rule.contains("empty"));
    if (answers != 1) fail(at, "expected exactly one of \"element\", \"error\" or \"empty\"");
    if (rule.contains("element")) {
      if (!rule["element"].is_string()) fail(field(at, "element"), "expected an element id (a string)");
      hit.kind = HitRule::Kind::element;
      hit.element = rule["element"].get<std::string>();
    } else if (rule.contains("error")) {
      hit.kind = HitRule::Kind::error;
      hit.code = codeFrom(rule["error"], field(at, "error"));
    } else {
      if (rule["empty"] != true) fail(field(at, "empty"), "expected true");
      hit.kind = HitRule::Kind::empty;
    }
    rules.push_back(std::move(hit));
  }
  return rules;
}

ElementRecord elementFrom(const Json& json, const std::string& where) {
  expectObject(json, where);
  onlyKeys(json, where,
           {"pid", "attributes", "settable", "set", "hits", "pageHits", "pageDelay", "hang", "delay", "comment"});
  ElementRecord record;
  if (json.contains("pid")) record.pid = pidFrom(json["pid"], field(where, "pid"));
  if (json.contains("attributes")) {
    const auto at = field(where, "attributes");
    expectObject(json["attributes"], at);
    for (const auto& [key, value] : json["attributes"].items()) {
      const std::string& name = key;  // clang before 16 cannot capture a structured binding
      record.attributes[name] = valueFrom(value, [&] { return member(at, name); });
    }
  }
  if (json.contains("settable")) {
    const auto at = field(where, "settable");
    expectObject(json["settable"], at);
    for (const auto& [name, value] : json["settable"].items()) {
      const auto nameAt = member(at, name);
      if (value.is_boolean())
        record.settable[name] = {value.get<bool>(), kSuccess};
      else if (auto code = errorObject(value, nameAt))
        record.settable[name] = {false, *code};
      else
        fail(nameAt, "expected true, false or {\"error\": code}");
    }
  }
  if (json.contains("set")) {
    const auto at = field(where, "set");
    expectObject(json["set"], at);
    for (const auto& [name, value] : json["set"].items()) {
      const auto nameAt = member(at, name);
      if (value == "ok")
        record.set[name] = kSuccess;
      else if (auto code = errorObject(value, nameAt))
        record.set[name] = *code;
      else
        fail(nameAt, "expected \"ok\" or {\"error\": code}");
    }
  }
  if (json.contains("hits")) record.hits = hitsFrom(json["hits"], field(where, "hits"));
  if (json.contains("pageHits")) record.pageHits = hitsFrom(json["pageHits"], field(where, "pageHits"));
  if (json.contains("pageDelay"))
    record.pageDelay = integerIn(json["pageDelay"], field(where, "pageDelay"), 0, 1'000'000'000,
                                 "a count of position queries (0 to 1000000000)");
  if (json.contains("delay"))
    record.delay = integerIn(json["delay"], field(where, "delay"), 0, 1'000'000'000,
                             "microseconds (0 to 1000000000)");
  if (json.contains("hang")) {
    if (!json["hang"].is_boolean()) fail(field(where, "hang"), "expected true or false");
    record.hang = json["hang"].get<bool>();
  }
  return record;
}

Plist plistFrom(const Json& json) {
  Plist plist;
  switch (json.type()) {
    case Json::value_t::boolean:
      plist.kind = Plist::Kind::boolean;
      plist.boolean = json.get<bool>();
      break;
    case Json::value_t::number_integer:
      plist.kind = Plist::Kind::integer;
      plist.integer = json.get<std::int64_t>();
      break;
    case Json::value_t::number_unsigned:
      if (json.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        plist.kind = Plist::Kind::integer;
        plist.integer = json.get<std::int64_t>();
      } else {
        plist.kind = Plist::Kind::real;
        plist.real = double(json.get<std::uint64_t>());
      }
      break;
    case Json::value_t::number_float:
      plist.kind = Plist::Kind::real;
      plist.real = json.get<double>();
      break;
    case Json::value_t::string:
      plist.kind = Plist::Kind::text;
      plist.text = json.get<std::string>();
      break;
    case Json::value_t::array:
      plist.kind = Plist::Kind::array;
      for (const auto& item : json) plist.array.push_back(plistFrom(item));
      break;
    case Json::value_t::object:
      plist.kind = Plist::Kind::dictionary;
      for (const auto& [key, value] : json.items()) plist.dictionary.emplace_back(key, plistFrom(value));
      break;
    default:
      plist.kind = Plist::Kind::null;
      break;
  }
  return plist;
}

std::string resolvePath(const std::string& path, const std::string& baseDirectory) {
  if (path.empty() || path.front() == '/' || baseDirectory.empty()) return path;
  return baseDirectory.back() == '/' ? baseDirectory + path : baseDirectory + "/" + path;
}

std::map<Pid, RunningApplication> appsFrom(const Json& json, const std::string& baseDirectory,
                                           std::set<Pid>& refusingBatchedReads) {
  std::map<Pid, RunningApplication> apps;
  expectObject(json, "apps");
  for (const auto& [key, entry] : json.items()) {
    const auto where = member("apps", key);
    Pid pid = 0;
    try {
      std::size_t used = 0;
      const long long parsed = std::stoll(key, &used);
      if (used != key.size() || parsed < std::numeric_limits<Pid>::min() || parsed > std::numeric_limits<Pid>::max())
        throw std::out_of_range("pid");
      pid = Pid(parsed);
    } catch (const std::exception&) {
      fail(where, "expected a process id in decimal as the key");
    }
    if (std::to_string(pid) != key) fail(where, "expected a process id in decimal as the key");
    expectObject(entry, where);
    onlyKeys(entry, where, {"name", "bundle", "refusesBatchedReads", "comment"});
    if (entry.contains("refusesBatchedReads")) {
      const auto& refuses = entry["refusesBatchedReads"];
      if (!refuses.is_boolean()) fail(field(where, "refusesBatchedReads"), "expected true or false");
      if (refuses.get<bool>()) refusingBatchedReads.insert(pid);
    }
    RunningApplication app;
    for (const char* name : {"name", "bundle"}) {
      if (!entry.contains(name) || entry[name].is_null()) continue;
      if (!entry[name].is_string()) fail(field(where, name), "expected a string or null");
      auto text = entry[name].get<std::string>();
      if (std::string_view(name) == "name")
        app.localizedName = std::move(text);
      else
        app.bundlePath = resolvePath(text, baseDirectory);
    }
    apps[pid] = std::move(app);
  }
  return apps;
}

// The JSON parser itself keeps its own stack, but turning deep nesting
// into a Plist and destroying it recurse; refuse absurd depth up front.
bool tooDeep(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Parser messages quote the offending input; keep control bytes out of a
// terminal.
std::string printable(std::string text) {
  for (auto& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

Desktop desktopFrom(const Json& json, const std::string& baseDirectory);

Desktop desktopFrom(std::string_view text, const std::string& baseDirectory) {
  if (tooDeep(text)) fail("", "nested more than " + std::to_string(kMaxDepth) + " levels deep");
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    if (auto end = what.find("] "); what.rfind("[json.exception", 0) == 0 && end != std::string::npos)
      what.erase(0, end + 2);
    fail("", "not valid JSON: " + printable(what));
  }
  return desktopFrom(json, baseDirectory);
}

Desktop desktopFrom(const Json& json, const std::string& baseDirectory) {
  if (!json.is_object()) fail("", "expected an object with \"trusted\", \"windows\", \"apps\" and \"elements\"");
  onlyKeys(json, "", {"trusted", "windows", "apps", "elements", "comment"});
  Desktop result;
  if (json.contains("trusted")) {
    if (!json["trusted"].is_boolean()) fail("trusted", "expected true or false");
    result.trusted = json["trusted"].get<bool>();
  }
  if (json.contains("windows") && !json["windows"].is_null()) result.windows = plistFrom(json["windows"]);
  if (json.contains("apps")) result.apps = appsFrom(json["apps"], baseDirectory, result.refusingBatchedReads);
  if (json.contains("elements")) {
    expectObject(json["elements"], "elements");
    for (const auto& [id, entry] : json["elements"].items())
      result.elements[id] = elementFrom(entry, member("elements", id));
  }
  return result;
}

// ---- the call record ----

Json traceLine(const Call& call) {
  Json line;
  line["op"] = call.op;
  if (!call.element.empty()) line["element"] = call.element;
  if (!call.attribute.empty()) line["attribute"] = call.attribute;
  if (call.value) line["value"] = *call.value;
  if (call.pid) line["pid"] = *call.pid;
  if (call.x) line["x"] = *call.x;
  if (call.y) line["y"] = *call.y;
  if (call.seconds) line["seconds"] = *call.seconds;
  if (call.options) line["options"] = *call.options;
  if (call.relativeToWindow) line["relativeToWindow"] = *call.relativeToWindow;
  if (call.microseconds) line["microseconds"] = *call.microseconds;
  if (call.code) line["code"] = *call.code;
  return line;
}

// Caller holds the mutex.
void record(Call call) {
  ++callCounts[call.op];
  if (traceFile) {
    const auto text = traceLine(call).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), traceFile);
    std::fflush(traceFile);
  }
  if (keeping) recordedCalls.push_back(std::move(call));
}

// Caller holds the mutex.
ElementHandle newHandle(std::string id) {
  ++liveCount;
  return new OpaqueElement{std::move(id), 1, 0};
}

// The element's own timeout, else the process's, else the default.
float timeoutSeconds(const OpaqueElement& handle) {
  if (handle.timeoutSeconds > 0) return handle.timeoutSeconds;
  if (processTimeoutSeconds > 0) return processTimeoutSeconds;
  return float(kDefaultTimeoutMicroseconds / 1e6);
}

std::int64_t timeoutMicroseconds(const OpaqueElement& handle) {
  return std::int64_t(std::min(double(timeoutSeconds(handle)), 86400.0) * 1e6);
}

// Spends `microseconds` on the clock; the mutex must not be held in
// real-time mode.
void wait(std::unique_lock<std::mutex>& lock, std::int64_t microseconds) {
  if (microseconds <= 0) return;
  if (realTime) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  } else {
    virtualClock += microseconds;
  }
}

bool isApplicationId(std::string_view id) { return id.rfind("app:", 0) == 0 || id == "systemwide"; }

// The application an element belongs to: its recorded pid, or the pid of
// an application element's id. Nothing for the system-wide element.
std::optional<Pid> applicationOf(std::string_view id, const ElementRecord* record) {
  if (record && record->pid) return record->pid;
  if (id.rfind("app:", 0) != 0) return std::nullopt;
  try {
    std::size_t used = 0;
    const std::string digits(id.substr(4));
    const long long pid = std::stoll(digits, &used);
    if (used != digits.size() || pid < std::numeric_limits<Pid>::min() || pid > std::numeric_limits<Pid>::max())
      return std::nullopt;
    return Pid(pid);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// What a call on `element` meets: a record to answer from, or a failure
// (and, for a hung element, the time it takes to fail).
struct Target {
  ElementRecord* record = nullptr;
  Code failure = kSuccess;
  std::int64_t hangMicroseconds = 0;
  std::optional<Pid> frozenPid;  // a hang of this application's: not asked again this request
  float timeoutSeconds = 0;
};

// What a call that messages the element's application meets. An
// application that ran into its timeout earlier in this request is not
// asked again: the call fails at once, as the macOS backend's does.
Target resolve(const Element& element) {
  if (!element) return {nullptr, kErrorIllegalArgument, 0, std::nullopt, 0};
  const std::string& id = element.get()->id;
  auto found = desktop.elements.find(id);
  const ElementRecord* record = found == desktop.elements.end() ? nullptr : &found->second;
  const std::optional<Pid> pid = applicationOf(id, record);
  if (pid && isFrozen(*pid)) return {nullptr, kErrorCannotComplete, 0, std::nullopt, 0};
  if (!record) return {nullptr, isApplicationId(id) ? kErrorCannotComplete : kErrorInvalidElement, 0, std::nullopt, 0};
  if (record->hang || record->delay >= timeoutMicroseconds(*element.get()))
    return {nullptr, kErrorCannotComplete, timeoutMicroseconds(*element.get()), pid, timeoutSeconds(*element.get())};
  return {&found->second, kSuccess, 0, std::nullopt, 0};
}

Call named(const char* op) {
  Call call;
  call.op = op;
  return call;
}

Call callOn(const char* op, const Element& element, std::string_view attribute = {}) {
  auto call = named(op);
  if (element) call.element = element.get()->id;
  call.attribute = std::string(attribute);
  return call;
}

// Records a call that failed on its target, waiting out a hang.
Code failCall(std::unique_lock<std::mutex>& lock, Call call, const Target& target) {
  call.code = target.failure;
  if (target.hangMicroseconds > 0) call.microseconds = target.hangMicroseconds;
  record(std::move(call));
  wait(lock, target.hangMicroseconds);
  if (target.frozenPid && ranIntoTimeout(target.failure, target.hangMicroseconds, target.timeoutSeconds))
    markFrozen(*target.frozenPid);
  if (target.frozenPid) spend(*target.frozenPid, target.hangMicroseconds);
  return target.failure;
}

// resolve, then the element's delay spent before it answers, counted
// against the request's budgets. The lock is held again on return.
Target reach(std::unique_lock<std::mutex>& lock, const Element& element) {
  const Target target = resolve(element);
  if (!target.record || target.record->delay <= 0) return target;
  const std::int64_t delay = target.record->delay;
  const std::optional<Pid> pid = applicationOf(element.get()->id, target.record);
  wait(lock, delay);
  if (!lock.owns_lock()) lock.lock();
  if (pid) spend(*pid, delay);
  return target;
}

bool contains(const Rect& rect, double x, double y) {
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

bool isPageAttribute(std::string_view name) {
  return name == "AXManualAccessibility" || name == "AXEnhancedUserInterface";
}

// The answer of one attribute read on a record that answers; an element
// value is a new reference. Caller holds the mutex.
Code readStored(const ElementRecord& current, std::string_view attribute, Value& result) {
  auto stored = current.attributes.find(attribute);
  if (stored == current.attributes.end()) return kErrorAttributeUnsupported;
  const auto& v = stored->second;
  switch (v.kind) {
    case StoredValue::Kind::text:
      result.kind = Value::Kind::text;
      result.text = v.text;
      break;
    case StoredValue::Kind::truth:
      result.kind = Value::Kind::truth;
      result.truth = v.truth;
      break;
    case StoredValue::Kind::element:
      result.kind = Value::Kind::element;
      result.element = Element::adopt(newHandle(v.text));
      break;
    case StoredValue::Kind::other:
      result.kind = Value::Kind::other;
      break;
    case StoredValue::Kind::error:
      return v.code;
    case StoredValue::Kind::empty:
      break;
  }
  return kSuccess;
}

// An element refuses the batched read when its application does; a hung
// application times out before it could refuse. Caller holds the mutex.
bool refusesBatchedReads(const ElementRecord& current) {
  return current.pid && desktop.refusingBatchedReads.contains(*current.pid);
}

}  // namespace

// ---- test API ----

namespace {

template <class Source>
bool load(const Source& source, const std::string& baseDirectory, std::string& error) {
  Desktop loaded;
  bool ok = true;
  try {
    loaded = desktopFrom(source, baseDirectory);
  } catch (const LoadError& e) {
    error = e.message;
    ok = false;
  } catch (const std::exception& e) {
    error = std::string("cannot be loaded: ") + printable(e.what());
    ok = false;
  }
  std::lock_guard guard(mutex);
  desktop = std::move(loaded);
  virtualClock = 0;
  processTimeoutSeconds = 0;
  beginRequest();
  return ok;
}

}  // namespace

bool loadText(std::string_view json, const std::string& baseDirectory, std::string& error) {
  return load(json, baseDirectory, error);
}

bool loadJson(const nlohmann::ordered_json& json, const std::string& baseDirectory, std::string& error) {
  return load(json, baseDirectory, error);
}

bool loadFile(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  int readError = fd < 0 ? errno : 0;
  while (fd >= 0 && readError == 0) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno != EINTR) readError = errno;
      continue;
    }
    text.append(buffer, std::size_t(got));
    if (text.size() > kMaxFileBytes) {
      ::close(fd);
      loadText("{}", "", error);
      error = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
      return false;
    }
  }
  if (fd >= 0) ::close(fd);
  if (readError != 0) {
    loadText("{}", "", error);
    error = std::string("cannot be read: ") + std::strerror(readError);
    return false;
  }
  std::error_code ignored;
  auto base = std::filesystem::absolute(std::filesystem::path(path), ignored).parent_path();
  return loadText(text, base.string(), error);
}

Element elementWithId(std::string_view id) {
  std::unique_lock lock(mutex);
  ElementHandle handle = newHandle(std::string(id));
  lock.unlock();
  return Element::adopt(handle);
}

const std::vector<Call>& calls() { return recordedCalls; }

void clearCalls() {
  std::lock_guard guard(mutex);
  recordedCalls.clear();
  callCounts.clear();
}

std::size_t countCalls(std::string_view op) {
  std::lock_guard guard(mutex);
  auto found = callCounts.find(op);
  return found == callCounts.end() ? 0 : found->second;
}

void keepCalls(bool keep) {
  std::lock_guard guard(mutex);
  keeping = keep;
}

std::int64_t liveReferences() {
  std::lock_guard guard(mutex);
  return liveCount;
}

void setRealTime(bool value) {
  std::lock_guard guard(mutex);
  realTime = value;
}

std::int64_t virtualMicroseconds() {
  std::lock_guard guard(mutex);
  return virtualClock;
}

void setTrace(std::FILE* trace) {
  std::lock_guard guard(mutex);
  traceFile = trace;
}

void refuseBatchedReads(bool refuse) {
  std::lock_guard guard(mutex);
  refusingAll = refuse;
}

}  // namespace recorded

// ---- the boundary ----

namespace platform {
using namespace recorded;

void retain(ElementHandle handle) {
  if (!handle) return;
  std::lock_guard guard(mutex);
  ++handle->references;
  ++liveCount;
}

void release(ElementHandle handle) {
  if (!handle) return;
  std::lock_guard guard(mutex);
  --liveCount;
  if (--handle->references == 0) delete handle;
}

bool isProcessTrusted() {
  std::lock_guard guard(mutex);
  record(named("AXIsProcessTrusted"));
  return desktop.trusted;
}

Element createSystemWide() {
  std::unique_lock lock(mutex);
  auto call = named("AXUIElementCreateSystemWide");
  call.element = "systemwide";
  record(std::move(call));
  ElementHandle handle = newHandle("systemwide");
  lock.unlock();
  return Element::adopt(handle);
}

Element createApplication(Pid pid) {
  std::unique_lock lock(mutex);
  const auto id = "app:" + std::to_string(pid);
  auto call = named("AXUIElementCreateApplication");
  call.element = id;
  call.pid = pid;
  record(std::move(call));
  ElementHandle handle = newHandle(id);
  lock.unlock();
  return Element::adopt(handle);
}

Code setMessagingTimeout(const Element& element, float seconds) {
  std::lock_guard guard(mutex);
  auto call = callOn("AXUIElementSetMessagingTimeout", element);
  call.seconds = seconds;
  // On the system-wide element it is the process's timeout (0: back to
  // the default); on any other handle that handle's alone (0: the
  // process's), not even another handle of the same element.
  Code code = kSuccess;
  if (!element || !(seconds >= 0))
    code = kErrorIllegalArgument;
  else if (element.get()->id == "systemwide")
    processTimeoutSeconds = seconds;
  else
    element.get()->timeoutSeconds = seconds;
  call.code = code;
  record(std::move(call));
  return code;
}

Code copyElementAtPosition(const Element& element, float x, float y, Element& found) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementCopyElementAtPosition", element);
  call.x = x;
  call.y = y;
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  auto& current = *target.record;
  const std::vector<HitRule>* rules = &current.hits;
  if (current.pagesOn) {
    ++current.queriesSincePagesOn;
    if (current.pageHits && current.queriesSincePagesOn > current.pageDelay) rules = &*current.pageHits;
  }
  Code code = kErrorNoValue;
  ElementHandle handle = nullptr;
  for (const auto& rule : *rules) {
    if (!contains(rule.rect, x, y)) continue;
    if (rule.kind == HitRule::Kind::error) {
      code = rule.code;
    } else {
      code = kSuccess;
      if (rule.kind == HitRule::Kind::element) handle = newHandle(rule.element);
    }
    break;
  }
  call.code = code;
  record(std::move(call));
  lock.unlock();
  if (code == kSuccess) found = Element::adopt(handle);
  return code;
}

Code copyAttributeValue(const Element& element, std::string_view attribute, Value& value) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementCopyAttributeValue", element, attribute);
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  Value result;
  const Code code = readStored(*target.record, attribute, result);
  call.code = code;
  record(std::move(call));
  lock.unlock();
  if (code != kSuccess) return code;
  value = std::move(result);
  return code;
}

Code copyMultipleAttributeValues(const Element& element, std::span<const std::string_view> attributes,
                                 std::uint32_t options, std::vector<AttributeResult>& values) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementCopyMultipleAttributeValues", element);
  for (const auto name : attributes) {
    if (!call.attribute.empty()) call.attribute += ',';
    call.attribute += name;
  }
  call.options = options;
  // The reference switch refuses before anything is asked, so that even a
  // hung element costs what it costs without batching.
  if (refusingAll) {
    call.code = kErrorNotImplemented;
    record(std::move(call));
    return kErrorNotImplemented;
  }
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  // Whatever is built here is only destroyed once the mutex is let go.
  std::vector<AttributeResult> results;
  Code code = kSuccess;
  if (refusesBatchedReads(*target.record)) {
    code = kErrorNotImplemented;
  } else {
    results.resize(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      results[i].code = readStored(*target.record, attributes[i], results[i].value);
      if (results[i].code != kSuccess && (options & kCopyMultipleStopOnError) != 0) {
        code = results[i].code;
        break;
      }
    }
  }
  call.code = code;
  record(std::move(call));
  lock.unlock();
  if (code == kSuccess) values = std::move(results);
  return code;
}

Code isAttributeSettable(const Element& element, std::string_view attribute, bool& settable) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementIsAttributeSettable", element, attribute);
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  Settable answer;
  if (auto found = target.record->settable.find(attribute); found != target.record->settable.end())
    answer = found->second;
  settable = answer.flag;
  call.code = answer.code;
  record(std::move(call));
  return answer.code;
}

Code setAttributeValue(const Element& element, std::string_view attribute, bool value) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementSetAttributeValue", element, attribute);
  call.value = value;
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  auto& current = *target.record;
  Code code = kErrorAttributeUnsupported;
  if (auto found = current.set.find(attribute); found != current.set.end()) code = found->second;
  if (code == kSuccess) {
    StoredValue stored;
    stored.kind = StoredValue::Kind::truth;
    stored.truth = value;
    current.attributes.insert_or_assign(std::string(attribute), stored);
    if (isPageAttribute(attribute)) {
      current.pagesOn = value;
      current.queriesSincePagesOn = 0;
    }
  }
  call.code = code;
  record(std::move(call));
  return code;
}

bool sameElement(const Element& a, const Element& b) {
  if (!a || !b) return !a && !b;
  return a.get()->id == b.get()->id;
}

std::size_t elementHash(const Element& element) {
  return element ? std::hash<std::string>{}(element.get()->id) : 0;
}

// Local: the pid is part of the element, so the application is not
// messaged, and a hung or frozen one answers at once.
Code getPid(const Element& element, Pid& pid) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementGetPid", element);
  if (!element) {
    call.code = kErrorIllegalArgument;
    record(std::move(call));
    return kErrorIllegalArgument;
  }
  const std::string& id = element.get()->id;
  auto found = desktop.elements.find(id);
  const ElementRecord* stored = found == desktop.elements.end() ? nullptr : &found->second;
  // An application element not listed still knows the pid it was made for.
  const std::optional<Pid> known = stored ? stored->pid : applicationOf(id, nullptr);
  Code code = stored || isApplicationId(id) ? kErrorFailure : kErrorInvalidElement;
  if (known) {
    pid = *known;
    code = kSuccess;
  }
  call.code = code;
  record(std::move(call));
  return code;
}

std::optional<Plist> copyWindowList(std::uint32_t options, std::int64_t relativeToWindow) {
  std::lock_guard guard(mutex);
  auto call = named("CGWindowListCopyWindowInfo");
  call.options = options;
  call.relativeToWindow = relativeToWindow;
  record(std::move(call));
  return desktop.windows;
}

std::optional<Rect> rectFromDictionary(const Plist& bounds) {
  {
    std::lock_guard guard(mutex);
    record(named("CGRectMakeWithDictionaryRepresentation"));
  }
  if (bounds.kind != Plist::Kind::dictionary) return std::nullopt;
  double parts[4] = {};
  const char* keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    const Plist* entry = bounds.find(keys[i]);
    if (!entry) return std::nullopt;
    if (entry->kind == Plist::Kind::integer)
      parts[i] = double(entry->integer);
    else if (entry->kind == Plist::Kind::real)
      parts[i] = entry->real;
    else
      return std::nullopt;
  }
  return Rect{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<RunningApplication> runningApplication(Pid pid) {
  std::lock_guard guard(mutex);
  auto call = named("NSRunningApplication");
  call.pid = pid;
  record(std::move(call));
  auto found = desktop.apps.find(pid);
  if (found == desktop.apps.end()) return std::nullopt;
  return found->second;
}

void sleepMicroseconds(std::uint32_t microseconds) {
  std::unique_lock lock(mutex);
  auto call = named("usleep");
  call.microseconds = microseconds;
  record(std::move(call));
  wait(lock, microseconds);
}

}  // namespace platform
}  // namespace hitname
