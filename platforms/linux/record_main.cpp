// hitname-record [--pages] X,Y [X,Y ...] > desktop.json, on Linux.
//
// Unlike the helper this is a tool run by hand: it explains its failures on
// standard error and exits with 2 for a usage error, 1 for any other.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "access/platform.h"
#include "access/unanswering.h"
#include "record/arguments.h"
#include "record/record.h"
#include "service/service.h"

namespace {

constexpr const char* kUsage =
    "usage: hitname-record [--pages] X,Y [X,Y ...] > desktop.json\n"
    "Records what the helper sees at each point (X11 root-window pixels)\n"
    "in the recorded-desktop format, for hitname-replay.\n"
    "--pages  switch web content on in Chromium-based applications first,\n"
    "         as the helper does (it stays on until the application quits:\n"
    "         AT-SPI has no way to switch it off).\n";

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = hitname::record::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments.error.empty()) {
    std::fprintf(stderr, "hitname-record: %s\n%s", arguments.error.c_str(), kUsage);
    return 2;
  }
  if (arguments.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  hitname::prepareState();
  hitname::setProcessMessagingTimeout();
  if (!hitname::platform::isProcessTrusted()) {
    std::fputs(
        "hitname-record: the accessibility bus cannot be reached. Run it inside the desktop\n"
        "session, with AT-SPI2 on (docs/linux.md), then start it again.\n",
        stderr);
    return 1;
  }
  const auto recording = hitname::record::recordDesktop(arguments.points, arguments.pages);
  for (const std::string& note : recording.notes) std::fprintf(stderr, "hitname-record: %s\n", note.c_str());
  // Text from other applications is UTF-8 by construction; `replace` only
  // guards the writer against ever throwing.
  std::cout << recording.desktop.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  std::cout.flush();
  if (!std::cout) {
    std::fputs("hitname-record: could not write the recording\n", stderr);
    return 1;
  }
  return 0;
}
