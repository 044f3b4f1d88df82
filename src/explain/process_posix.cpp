/*
 * Gives the calling process's id on POSIX systems, as a Pid.
 */
#include <unistd.h>

#include "explain/process.h"

namespace hitname::explain {

Pid ownProcessId() { return static_cast<Pid>(::getpid()); }

}  // namespace hitname::explain
