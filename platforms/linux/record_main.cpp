// hitname-record [--pages] X,Y [X,Y ...] > desktop.json, on Linux.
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

}  // namespace

int main(int argc, char** argv) {
  return hitname::record::runProgram(argc, argv, {kUsage, kUntrusted, hitname::record::recordDesktop});
}
