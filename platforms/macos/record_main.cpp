// hitname-record [--pages] X,Y [X,Y ...] > desktop.json, on macOS.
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

}  // namespace

int main(int argc, char** argv) {
  return hitname::record::runProgram(argc, argv, {kUsage, kUntrusted, hitname::macos::recordDesktop});
}
