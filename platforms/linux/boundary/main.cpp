// hitname on Linux: the helper over the X11 window list and AT-SPI2.
#include <fcntl.h>
#include <unistd.h>

#include "service/service.h"

int main() {
  // Libraries below the backend (GLib, libdbus) may print warnings of
  // their own; this process never writes anything but reply lines.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    if (null != STDERR_FILENO) close(null);
  }
  return hitname::serve();
}
