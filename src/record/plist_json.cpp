#include "record/plist_json.h"

#include "access/window_plist.h"

#include <cmath>

namespace hitname::record {

nlohmann::ordered_json plistJson(const Plist& plist) {
  using Json = nlohmann::ordered_json;
  switch (plist.kind) {
    case Plist::Kind::boolean:
      return plist.boolean;
    case Plist::Kind::integer:
      return plist.integer;
    case Plist::Kind::real:
      return std::isfinite(plist.real) ? Json(plist.real) : Json(nullptr);
    case Plist::Kind::text:
      return plist.text;
    case Plist::Kind::array: {
      Json array = Json::array();
      for (const Plist& item : plist.array) array.push_back(plistJson(item));
      return array;
    }
    case Plist::Kind::dictionary: {
      Json object = Json::object();
      for (const auto& [key, value] : plist.dictionary) object[key] = plistJson(value);
      return object;
    }
    case Plist::Kind::null:
    case Plist::Kind::other:
      break;
  }
  return nullptr;
}

nlohmann::ordered_json windowListJson(const std::vector<WindowEntry>& list) {
  nlohmann::ordered_json windows = nlohmann::ordered_json::array();
  for (const WindowEntry& entry : list) windows.push_back(plistJson(plistOf(entry)));
  return windows;
}

}  // namespace hitname::record
