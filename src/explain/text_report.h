// The explanation for people: one indented block per point.
#pragma once

#include <string>

#include "explain/report.h"

namespace hitname::explain {

// `untrusted`: what to do when the process is not trusted, for this
// platform (empty: nothing more is said).
std::string textReport(const Report& report, std::string_view untrusted);

}  // namespace hitname::explain
