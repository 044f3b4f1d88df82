#include "support/desktop_generator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "access/unicode.h"

namespace hitname::fuzz {
namespace {

using Json = nlohmann::ordered_json;
constexpr Pid kOwnPid = kGeneratedOwnPid;

const char* const kWords[] = {
    "AXButton", "AXTextField", "AXTextArea", "AXComboBox", "AXStaticText", "AXWebArea", "AXWindow",
    "AXApplication", "AXGroup", "AXList", "AXSheet", "AXToolbar", "AXSecureTextField", "AXSearchField",
    "AXLandmarkNavigation", "AXTabButton", "AXImage", " AXWebArea\n", "axwebarea", "Split Group",
    "Save / Load", "\xE2\x80\xA6", "a\xCC\x81", "\xD8\x80", " \xCC\x81", "\r\n", "\t \xC2\xA0", "\"q\"\\",
};

// An object with room for `members`. ordered_json keeps members in a vector
// of pairs whose keys are const, so growing it copies every member deeply,
// the huge texts included.
Json objectFor(std::size_t members) {
  Json object = Json::object();
  object.get_ref<Json::object_t&>().reserve(members);
  return object;
}

struct Generator {
  ByteReader& in;
  // 2 with Tilt::towardsWellFormed: the ordinary case of a choice weighs
  // twice as much against the malformed ones.
  unsigned lean = 1;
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
      if (unit.empty()) unit.push_back('x');
      // As many whole units as reach 100,000 bytes, copied in doubling
      // blocks rather than appended unit by unit, which took a fifth of a run.
      const std::size_t units = (100000 + unit.size() - 1) / unit.size();
      std::string huge(units * unit.size(), '\0');
      unit.copy(huge.data(), unit.size());
      for (std::size_t filled = unit.size(); filled < huge.size(); filled *= 2)
        std::memcpy(huge.data() + filled, huge.data(), std::min(filled, huge.size() - filled));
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
    for (std::size_t i = lean > 1 ? 1 + in.below(2) : in.below(3); i > 0; --i) {
      Json rule{{"rect", in.chance(4) ? Json::array({0, 0, 50, 50}) : Json::array({0, 0, 1000, 1000})}};
      switch (in.below(4 * lean)) {
        case 0: rule["error"] = -25204; break;
        case 1: rule["empty"] = true; break;
        default: rule["element"] = id();
      }
      rules.push_back(std::move(rule));
    }
    return rules;
  }

  Json element(bool application) {
    static const char* const kAttributes[] = {
        "AXRole", "AXSubrole", "AXRoleDescription", "AXTitle", "AXDescription", "AXValue",
        "AXPlaceholderValue", "AXHelp", "AXParent", "AXWindow", "AXTitleUIElement",
        "AXManualAccessibility", "AXEnhancedUserInterface"};
    Json entry = objectFor(8);
    switch (in.below(5)) {
      case 0: break;
      case 1: entry["pid"] = kOwnPid; break;
      case 2: entry["pid"] = 200; break;
      default: entry["pid"] = 100;
    }
    Json attributes = objectFor(std::size(kAttributes));
    for (const char* name : kAttributes)
      if (in.chance(2)) attributes[name] = value();
    entry["attributes"] = std::move(attributes);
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
    if (in.chance(16 * lean)) return "not a window";
    Json window = objectFor(4);
    if (!in.chance(8)) window["kCGWindowNumber"] = in.below(6);
    switch (in.below(6 * lean)) {
      case 0: window["kCGWindowAlpha"] = 0.01; break;
      case 1: window["kCGWindowAlpha"] = "x"; break;
      case 2: break;
      default: window["kCGWindowAlpha"] = 1;
    }
    switch (in.below(8 * lean)) {
      case 0: break;
      case 1: window["kCGWindowBounds"] = "0 0 1000 1000"; break;
      case 2: window["kCGWindowBounds"] = Json{{"X", 0}, {"Y", 0}, {"Width", -1000}, {"Height", 1000}}; break;
      case 3: window["kCGWindowBounds"] = Json{{"X", 0}, {"Y", 0}, {"Width", 1000}}; break;
      default: window["kCGWindowBounds"] = Json{{"X", 0}, {"Y", 0}, {"Width", 1000}, {"Height", 1000}};
    }
    switch (in.below(6 * lean)) {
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
    Json desktop = objectFor(4);
    desktop["trusted"] = !in.chance(16 * lean);
    const std::size_t count = 1 + in.below(12);
    for (std::size_t i = 0; i < count; ++i) ids.push_back('e' + std::to_string(i));
    ids.insert(ids.end(), {"app:100", "app:200", "systemwide", "gone"});

    Json windows = Json::array();
    for (std::size_t i = lean > 1 ? 1 + in.below(4) : in.below(5); i > 0; --i) windows.push_back(window());
    switch (in.below(16 * lean)) {
      case 0: desktop["windows"] = nullptr; break;
      case 1: desktop["windows"] = Json{{"kCGWindowNumber", 1}}; break;
      default: desktop["windows"] = std::move(windows);
    }

    Json apps = objectFor(2);
    apps["100"] = Json{{"name", in.chance(4) ? Json(nullptr) : Json(text())},
                       {"bundle", in.chance(4) ? Json(nullptr)
                                               : Json(std::string(HITNAME_SOURCE_DIR) +
                                                      "/examples/chromium-like/Browsy.app")}};
    apps["200"] = Json{{"name", text()}, {"bundle", "Nowhere.app"}};
    desktop["apps"] = std::move(apps);

    Json elements = objectFor(ids.size());
    for (const std::string& id : ids) {
      if (id == "gone" || (id == "systemwide" && in.chance(2))) continue;
      elements[id] = element(id.starts_with("app:") || id == "systemwide");
    }
    desktop["elements"] = std::move(elements);
    return desktop;
  }
};

}  // namespace

Json generateDesktop(ByteReader& in, Tilt tilt) {
  Generator generator{in, tilt == Tilt::towardsWellFormed ? 2u : 1u, {}, false};
  return generator.desktop();
}

GeneratedRequest generateRequest(ByteReader& in) {
  GeneratedRequest request;
  request.x = request.y = in.chance(3) ? 25 : 500;
  request.ownPid = in.chance(6) ? 100 : kOwnPid;
  for (std::size_t i = in.below(3); i > 0; --i) request.skip.insert(static_cast<std::int64_t>(in.below(6)));
  return request;
}

}  // namespace hitname::fuzz
