// The reader of the recorded-desktop format: every key is checked, and a
// fault is named by its place in the document.
#include "desktop.h"

#include "file_io.h"
#include "access/window_plist.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace hitname::recorded {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxFileBytes = 64u << 20;
// What a withheld text reads as: eight bullets, as a password field shows.
constexpr const char* kWithheldText = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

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
      for (const auto& id : inner) {
        if (!id.is_string()) fail(at(), "expected a list of element ids");
        value.elements.push_back(id.get<std::string>());
      }
      value.kind = StoredValue::Kind::elements;
      return value;
    }
    if (key == "number") {
      if (!inner.is_number()) numberFrom(inner, at());
      value.kind = StoredValue::Kind::number;
      const bool huge = inner.is_number_unsigned() &&
                        inner.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max());
      value.isInteger = inner.is_number_integer() && !huge;
      if (value.isInteger)
        value.integer = inner.get<std::int64_t>();
      else
        value.real = inner.get<double>();
      return value;
    }
    if (key == "attributed") {
      if (!inner.is_string()) fail(at(), "expected a string");
      value.kind = StoredValue::Kind::attributed;
      value.text = inner.get<std::string>();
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

}  // namespace

// Parser messages quote the offending input; keep control bytes out of a
// terminal.
std::string printable(std::string text) {
  for (auto& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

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
  if (json.contains("windows") && !json["windows"].is_null()) result.windows = windowListOf(plistFrom(json["windows"]));
  if (json.contains("apps")) result.apps = appsFrom(json["apps"], baseDirectory, result.refusingBatchedReads);
  if (json.contains("elements")) {
    expectObject(json["elements"], "elements");
    for (const auto& [id, entry] : json["elements"].items())
      result.elements[id] = elementFrom(entry, member("elements", id));
  }
  return result;
}

std::string desktopText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  int readError = fd < 0 ? errno : 0;
  while (fd >= 0 && readError == 0) {
    char buffer[65536];
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno != EINTR) readError = errno;
      continue;
    }
    text.append(buffer, std::size_t(got));
    if (text.size() > kMaxFileBytes) {
      ::close(fd);
      fail("", "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    }
  }
  if (fd >= 0) ::close(fd);
  if (readError != 0) fail("", std::string("cannot be read: ") + std::strerror(readError));
  return text;
}

}  // namespace hitname::recorded
