#include <unistd.h>

#include "access/platform.h"

namespace hitname::platform {

// The helper only ever sleeps 200 ms, within usleep's one-second range.
// SIGTERM is ignored while the helper runs, so no signal cuts it short.
void sleepMicroseconds(std::uint32_t microseconds) { usleep(microseconds); }

}  // namespace hitname::platform
