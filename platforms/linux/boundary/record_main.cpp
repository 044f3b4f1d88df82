// hitname-record [--pages] X,Y [X,Y ...] > desktop.json, on Linux.
#include <cstdlib>
#include <string>

#include "record/program.h"
#include "record/record.h"

namespace {

constexpr const char* kUsage =
    "usage: hitname-record [--pages] X,Y [X,Y ...] > desktop.json\n"
    "Records what the helper sees at each point (X11 root-window pixels)\n"
    "in the recorded-desktop format, for hitname-replay.\n"
    "--pages  switch web content on in Chromium-based applications first,\n"
    "         as the helper does (it stays on until the application quits:\n"
    "         AT-SPI has no way to switch it off).\n";

constexpr const char* kUntrusted =
    "hitname-record: the accessibility bus cannot be reached. Run it inside the desktop\n"
    "session, with AT-SPI2 on (docs/linux.md), then start it again.\n";

// The window list comes from the X server named by DISPLAY (Xwayland's in
// a Wayland session): what is missing when it cannot be read.
std::string noWindowList() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (display == nullptr || *display == '\0') {
    if (wayland != nullptr && *wayland != '\0')
      return "hitname-record: no X display: DISPLAY is not set in this Wayland session, and the windows are\n"
             "read from the X server (Xwayland). Start it with DISPLAY set to the session's X display.\n";
    return "hitname-record: no X display: DISPLAY is not set. Run it inside the desktop session, or with\n"
           "DISPLAY set to its X display, then start it again.\n";
  }
  return std::string("hitname-record: the window list of the X display \"") + display +
         "\" cannot be read (no X server\nanswers there, or not in time). Check DISPLAY, then start it again.\n";
}

}  // namespace

int main(int argc, char** argv) {
  return hitname::record::runProgram(argc, argv,
                                     {kUsage, kUntrusted, noWindowList, hitname::record::recordDesktop});
}
