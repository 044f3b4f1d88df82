// The request service: start-up, the request loop and shutdown.
#pragma once

#include <optional>

#include "describe/describe.h"
#include "service/protocol.h"

namespace hitname {

// One request's target, found exactly as the request loop finds it: the
// request's reads start afresh (every application may be asked again,
// every element is read once, nothing is kept), an untrusted process finds
// nothing, the hit element is described. `elementFound`, when given,
// learns whether the hit test found an element at all. Tests and fuzz
// targets call it to make a request the way the loop does.
std::optional<Description> targetOf(const Request& request, bool* elementFound = nullptr);

// Start-up steps that set the module state: limits, vocabulary tables and
// page-accessibility state. Tests call it too.
void prepareState();

// The whole process after argument handling: start-up, the request loop
// over standard input, and the end-of-input road. Returns the exit status.
int serve();

}  // namespace hitname
