// The explanation for programs: one JSON document per point, on one line.
#pragma once

#include <string>

#include "explain/report.h"

namespace hitname::explain {

std::string jsonReport(const Report& report);

}  // namespace hitname::explain
