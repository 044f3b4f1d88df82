// A property list (the window list, say) as recorded-desktop JSON: numbers,
// texts, arrays and dictionaries as they are; an infinite or NaN number, a
// null or anything of another kind as null.
#pragma once

#include <nlohmann/json.hpp>

#include "access/platform.h"

namespace hitname::record {

nlohmann::ordered_json plistJson(const Plist& plist);

}  // namespace hitname::record
