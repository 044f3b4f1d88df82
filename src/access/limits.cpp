#include "access/limits.h"

namespace hitname {

std::int64_t nameLimit = 0;
std::int64_t windowLimit = 0;
std::int64_t nameLevels = 0;
std::int64_t editableLevels = 0;
std::int64_t contextLevels = 0;

void setLimits() {
  nameLimit = 80;
  windowLimit = 120;
  nameLevels = 5;
  editableLevels = 6;
  contextLevels = 12;
}

}  // namespace hitname
