// Fixed limits, set once by the start-up sequence and read everywhere else.
#pragma once

#include <cstdint>

namespace hitname {

extern std::int64_t nameLimit;       // names, roles, labels: 80 characters
extern std::int64_t windowLimit;     // application name, window title: 120
extern std::int64_t nameLevels;      // ancestors the name walk may climb: 5
extern std::int64_t editableLevels;  // elements the editable walk examines: 6
extern std::int64_t contextLevels;   // ancestors the context walk examines: 12

void setLimits();

}  // namespace hitname
