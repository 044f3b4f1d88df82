// A property list (the window list, say) as recorded-desktop JSON: numbers,
// texts, arrays and dictionaries as they are; an infinite or NaN number, a
// null or anything of another kind as null.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "access/platform.h"
#include "access/plist.h"

namespace hitname::record {

nlohmann::ordered_json plistJson(const Plist& plist);

// The window list as the recorded desktop holds it: each entry as the
// dictionary it is read from (access/window_plist.h).
nlohmann::ordered_json windowListJson(const std::vector<WindowEntry>& list);

}  // namespace hitname::record
