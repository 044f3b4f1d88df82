// The request service: start-up, the request loop and shutdown.
#pragma once

namespace hitname {

// Start-up steps that set the module state: limits, vocabulary tables and
// page-accessibility state. Tests call it too.
void prepareState();

// The whole process after argument handling: start-up, the request loop
// over standard input, and the end-of-input road. Returns the exit status.
int serve();

}  // namespace hitname
