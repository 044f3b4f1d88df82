// hitname-record [--pages] X,Y [X,Y ...] > desktop.json, on macOS.
#include <string>

#include "record.h"
#include "record/program.h"

namespace {

constexpr const char* kUsage =
    "usage: hitname-record [--pages] X,Y [X,Y ...] > desktop.json\n"
    "Records what the helper sees at each point (global screen coordinates)\n"
    "in the recorded-desktop format, for hitname-replay.\n"
    "--pages  switch page accessibility on in Chromium-based applications\n"
    "         while recording, as the helper does, and off again after.\n";

constexpr const char* kUntrusted =
    "hitname-record: this process may not use the accessibility service. Allow the app it\n"
    "runs in (your terminal) in System Settings > Privacy & Security > Accessibility,\n"
    "then start it again.\n";

// The window server hands out no window list outside a logged-in
// graphical session (over ssh, from a daemon).
std::string noWindowList() {
  return "hitname-record: the window list cannot be read: no window server session. Run it in a\n"
         "logged-in desktop session (not over ssh or as a daemon), then start it again.\n";
}

}  // namespace

int main(int argc, char** argv) {
  return hitname::record::runProgram(argc, argv, {kUsage, kUntrusted, noWindowList, hitname::macos::recordDesktop});
}
