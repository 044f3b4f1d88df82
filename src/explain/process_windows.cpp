/*
 * Gives the calling process's id on Windows, as a Pid.
 */
#include <windows.h>

#include "explain/process.h"

namespace hitname::explain {

Pid ownProcessId() { return static_cast<Pid>(GetCurrentProcessId()); }

}  // namespace hitname::explain
