// hitname-explain [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...], on Linux:
// what the helper does at each point of the live desktop, and why.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "explain/program.h"

namespace {

const std::string kUsage = std::string("usage: hitname-explain [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...]\n"
                                       "Says, for each point (X11 root-window pixels), what the helper does and why.\n") +
                           hitname::explain::kOptionsUsage;

constexpr const char* kUntrusted =
    "the accessibility bus cannot be reached: run it inside the desktop session, with AT-SPI2 on (docs/linux.md)";

// What the backend will make of this session, decided as it decides
// (x11_windows.cpp): a Wayland session lists only the active X11 window.
std::string session() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if ((wayland && *wayland) || (type && std::string_view(type) == "wayland"))
    return "a Wayland session: the window list holds only the active X11 window and its pop-ups; a point over "
           "anything else answers null (docs/linux.md)";
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "DISPLAY is not set: there is no window list to read (docs/linux.md)";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  return hitname::explain::runProgram(std::vector<std::string>(argv + 1, argv + argc),
                                      {"hitname-explain", kUsage.c_str(), kUntrusted, nullptr, session});
}
