// From a screen point to the element under it, through the window list.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "access/element.h"
#include "access/platform.h"
#include "hittest/window_list.h"

namespace hitname {

struct Hit {
  Element element;  // owned by the caller
  Pid pid = 0;      // as the accessibility service reports it for the element
};

std::optional<Hit> elementAt(double x, double y, Pid ownPid, const std::set<std::int64_t>& skip);

}  // namespace hitname
