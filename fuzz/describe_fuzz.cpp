// Whole requests over fuzzed recorded desktops: the bytes decide a small
// desktop (windows of any shape, two applications, one of them Chromium-like,
// and elements whose attributes point anywhere: parent cycles, self-parents,
// missing elements, wrong-typed values, failing reads, hangs, huge and odd
// texts), then a few requests run through the hit test and the description,
// and the shutdown sweep runs.
//
// Properties, for every request:
// - no element reference outlives the request;
// - the number of platform calls stays within the bound the walks give
//   (windows * 4 + switch-ons * 187 + 202, and 2,340 for the password-field
//   searches), whatever the tree looks like;
// - a description always holds "app" first, then only window, name, role
//   and context in that order, each non-empty, valid UTF-8 and within its
//   length limit; role and context only with a name;
// and after the sweep every page attribute switched on is switched off
// exactly once.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "access/limits.h"
#include "access/platform.h"
#include "access/request_reads.h"
#include "access/unicode.h"
#include "describe/describe.h"
#include "hittest/hittest.h"
#include "pages/pages.h"
#include "recorded.h"
#include "service/protocol.h"
#include "service/service.h"
#include "support/checks.h"

using namespace hitname;
using fuzz::check;
using Json = nlohmann::ordered_json;

namespace {

constexpr Pid kOwnPid = 999;

const char* const kWords[] = {
    "AXButton", "AXTextField", "AXTextArea", "AXComboBox", "AXStaticText", "AXWebArea", "AXWindow",
    "AXApplication", "AXGroup", "AXList", "AXSheet", "AXToolbar", "AXSecureTextField", "AXSearchField",
    "AXLandmarkNavigation", "AXTabButton", "AXImage", " AXWebArea\n", "axwebarea", "Split Group",
    "Save / Load", "\xE2\x80\xA6", "a\xCC\x81", "\xD8\x80", " \xCC\x81", "\r\n", "\t \xC2\xA0", "\"q\"\\",
};

struct Generator {
  fuzz::ByteReader in;
  std::vector<std::string> ids;
  bool hugeGiven = false;

  // Zero bytes (and the end of the input) choose the cheap cases.
  std::string text() {
    const std::size_t kind = in.below(32);
    if (kind == 31 && !hugeGiven) {
      // At most one per desktop keeps the runs fast; hostile_test covers
      // desktops full of them.
      hugeGiven = true;
      // Huge: a short unit repeated to about 100,000 bytes.
      std::string unit = unicode::decodeUtf8(in.bytes(6));
      if (unit.empty()) unit = "x";
      std::string huge;
      while (huge.size() < 100000) huge += unit;
      return huge;
    }
    if (kind >= 20) return unicode::decodeUtf8(in.bytes(24));
    return kWords[in.below(std::size(kWords))];
  }

  std::string id() { return ids[in.below(ids.size())]; }

  Json value() {
    switch (in.below(12)) {
      case 0: case 1: case 2: case 3: case 4: return text();
      case 5: case 6: return Json{{"element", id()}};
      case 7: return in.chance(2);
      case 8: return nullptr;
      case 9: return Json{{"error", in.chance(2) ? -25204 : -25212}};
      case 10: return Json{{"elements", Json::array({id(), id()})}};
      default: return in.chance(2) ? Json{{"number", 3}} : Json{{"attributed", text()}};
    }
  }

  Json rules() {
    Json rules = Json::array();
    for (std::size_t i = in.below(3); i > 0; --i) {
      Json rule{{"rect", in.chance(4) ? Json::array({0, 0, 50, 50}) : Json::array({0, 0, 1000, 1000})}};
      switch (in.below(4)) {
        case 0: rule["error"] = -25204; break;
        case 1: rule["empty"] = true; break;
        default: rule["element"] = id();
      }
      rules.push_back(rule);
    }
    return rules;
  }

  Json element(bool application) {
    static const char* const kAttributes[] = {
        "AXRole", "AXSubrole", "AXRoleDescription", "AXTitle", "AXDescription", "AXValue",
        "AXPlaceholderValue", "AXHelp", "AXParent", "AXWindow", "AXTitleUIElement",
        "AXManualAccessibility", "AXEnhancedUserInterface"};
    Json entry = Json::object();
    switch (in.below(5)) {
      case 0: break;
      case 1: entry["pid"] = kOwnPid; break;
      case 2: entry["pid"] = 200; break;
      default: entry["pid"] = 100;
    }
    Json attributes = Json::object();
    for (const char* name : kAttributes)
      if (in.chance(2)) attributes[name] = value();
    entry["attributes"] = attributes;
    if (in.chance(2)) entry["settable"] = Json{{"AXValue", in.chance(3) ? Json{{"error", -25204}} : Json(in.chance(2))}};
    if (application) {
      entry["set"] = Json{{"AXManualAccessibility", in.chance(3) ? Json{{"error", -25200}} : Json("ok")},
                          {"AXEnhancedUserInterface", in.chance(2) ? Json{{"error", -25200}} : Json("ok")}};
      entry["hits"] = rules();
      if (in.chance(2)) {
        entry["pageHits"] = rules();
        entry["pageDelay"] = in.below(7);
      }
    }
    if (in.chance(12)) entry["hang"] = true;
    return entry;
  }

  Json window() {
    if (in.chance(16)) return "not a window";
    Json window = Json::object();
    if (!in.chance(8)) window["kCGWindowNumber"] = in.below(6);
    switch (in.below(6)) {
      case 0: window["kCGWindowAlpha"] = 0.01; break;
      case 1: window["kCGWindowAlpha"] = "x"; break;
      case 2: break;
      default: window["kCGWindowAlpha"] = 1;
    }
    switch (in.below(8)) {
      case 0: break;
      case 1: window["kCGWindowBounds"] = "0 0 1000 1000"; break;
      case 2: window["kCGWindowBounds"] = Json{{"X", 0}, {"Y", 0}, {"Width", -1000}, {"Height", 1000}}; break;
      case 3: window["kCGWindowBounds"] = Json{{"X", 0}, {"Y", 0}, {"Width", 1000}}; break;
      default: window["kCGWindowBounds"] = Json{{"X", 0}, {"Y", 0}, {"Width", 1000}, {"Height", 1000}};
    }
    switch (in.below(6)) {
      case 0: break;
      case 1: window["kCGWindowOwnerPID"] = kOwnPid; break;
      case 2: window["kCGWindowOwnerPID"] = 200; break;
      case 3: window["kCGWindowOwnerPID"] = 3000000000LL; break;
      default: window["kCGWindowOwnerPID"] = 100;
    }
    if (in.chance(4)) window["kCGWindowOwnerName"] = in.chance(2) ? Json("Window Server") : Json(7);
    return window;
  }

  Json desktop() {
    Json desktop = Json::object();
    desktop["trusted"] = !in.chance(16);
    const std::size_t count = 1 + in.below(12);
    for (std::size_t i = 0; i < count; ++i) ids.push_back("e" + std::to_string(i));
    ids.insert(ids.end(), {"app:100", "app:200", "systemwide", "gone"});

    Json windows = Json::array();
    for (std::size_t i = in.below(5); i > 0; --i) windows.push_back(window());
    switch (in.below(16)) {
      case 0: desktop["windows"] = nullptr; break;
      case 1: desktop["windows"] = Json{{"kCGWindowNumber", 1}}; break;
      default: desktop["windows"] = windows;
    }

    Json apps = Json::object();
    apps["100"] = Json{{"name", in.chance(4) ? Json(nullptr) : Json(text())},
                       {"bundle", in.chance(4) ? Json(nullptr)
                                               : Json(std::string(HITNAME_SOURCE_DIR) +
                                                      "/examples/chromium-like/Browsy.app")}};
    apps["200"] = Json{{"name", text()}, {"bundle", "Nowhere.app"}};
    desktop["apps"] = apps;

    Json elements = Json::object();
    for (const std::string& id : ids) {
      if (id == "gone" || (id == "systemwide" && in.chance(2))) continue;
      elements[id] = element(id.starts_with("app:") || id == "systemwide");
    }
    desktop["elements"] = elements;
    return desktop;
  }
};

void checkDescription(const Description& description) {
  static const char* const kOrder[] = {"app", "window", "name", "role", "context"};
  check(!description.empty() && description.front().first == "app", "app comes first");
  std::size_t next = 0;
  bool named = false;
  for (const auto& [key, value] : description) {
    while (next < std::size(kOrder) && key != kOrder[next]) ++next;
    check(next < std::size(kOrder), "only the five keys, in order");
    check(!value.empty() && fuzz::isValidUtf8(value), "non-empty UTF-8 value");
    const std::size_t characters = fuzz::characterCount(value);
    if (key == "app" || key == "window")
      check(characters <= static_cast<std::size_t>(windowLimit), "app and window within windowLimit");
    else if (key == "context")
      check(characters <= static_cast<std::size_t>(2 * nameLimit + 3), "context within its parts' limits");
    else
      check(characters <= static_cast<std::size_t>(nameLimit), "name and role within nameLimit");
    if (key == "name") named = true;
    if (key == "role" || key == "context") check(named, "role and context only with a name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareState();
  recorded::setRealTime(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Generator generator{{data, size}, {}, false};
  const Json desktop = generator.desktop();
  std::string error;
  check(recorded::loadText(desktop.dump(), "", error), "generated desktops load");
  resetPages();
  recorded::clearCalls();
  const std::int64_t referencesBefore = recorded::liveReferences();

  const std::size_t windows = desktop["windows"].is_array() ? desktop["windows"].size() : 0;
  const std::size_t inPageCalls = 2 * static_cast<std::size_t>(contextLevels + 5);
  for (std::size_t request = 1 + generator.in.below(3); request > 0; --request) {
    const double x = generator.in.chance(3) ? 25 : 500;
    const Pid ownPid = generator.in.chance(6) ? 100 : kOwnPid;
    std::set<std::int64_t> skip;
    for (std::size_t i = generator.in.below(3); i > 0; --i) skip.insert(static_cast<std::int64_t>(generator.in.below(6)));

    const std::size_t switchOnsBefore = recorded::countCalls("NSRunningApplication");
    const std::size_t callsBefore = recorded::calls().size();
    if (platform::isProcessTrusted()) {
      const RequestReads reads;  // as the request loop reads
      if (std::optional<Hit> hit = elementAt(x, x, ownPid, skip)) {
        const std::optional<Description> description = describe(hit->element, hit->pid);
        check(description.has_value(), "describe always answers");
        checkDescription(*description);
        std::string reply;
        appendReply(reply, 1, description);
        check(nlohmann::json::accept(reply), "reply is JSON");
      }
    }
    check(recorded::liveReferences() == referencesBefore, "no reference outlives a request");
    // Every switch-on examines the application once (one registry query for
    // the Chromium test, one for the app name of a description).
    const std::size_t examined = recorded::countCalls("NSRunningApplication") - switchOnsBefore;  // >= switch-ons
    // The last term: before a title element's or a text's own value is read,
    // a search for a password field around it, 3 + 3 x 64 reads, at most
    // twice for each of the 6 elements of the name walk.
    const std::size_t bound =
        3 + 4 * windows + examined * (7 + 5 * (inPageCalls + 2)) + 199 + 6 * 2 * (3 + 3 * 64);
    check(recorded::calls().size() - callsBefore <= bound, "platform calls within the bound");
  }

  turnOffPages();
  check(recorded::liveReferences() == referencesBefore, "no reference outlives the sweep");
  std::map<std::pair<std::string, std::string>, int> open;
  for (const recorded::Call& call : recorded::calls()) {
    if (call.op != "AXUIElementSetAttributeValue") continue;
    const auto key = std::make_pair(call.element, call.attribute);
    if (call.value == true && call.code == 0) ++open[key];
    if (call.value == false) {
      check(open[key] == 1, "a switch-off only for one switch-on");
      --open[key];
    }
  }
  for (const auto& [key, count] : open) check(count == 0, "every switch-on is switched off once");
  return 0;
}
