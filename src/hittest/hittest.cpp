#include "hittest/hittest.h"

namespace hitname {

std::optional<Hit> elementAt(double, double, Pid, const std::set<std::int64_t>&) {
  return std::nullopt;  // TODO(hittest)
}

}  // namespace hitname
