// The explain program's own process id: the request's own pid when none
// is given, as if the program itself were the parent.
#pragma once

#include "access/element.h"

namespace hitname::explain {

Pid ownProcessId();

}  // namespace hitname::explain
