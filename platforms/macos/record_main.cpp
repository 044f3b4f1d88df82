// hitname-record [--pages] X,Y [X,Y ...] > desktop.json
//
// Unlike the helper this is a tool run by hand: it explains its failures on
// standard error and exits with 2 for a usage error, 1 for any other.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "access/platform.h"
#include "points.h"
#include "record.h"
#include "service/service.h"

namespace {

constexpr const char* kUsage =
    "usage: hitname-record [--pages] X,Y [X,Y ...] > desktop.json\n"
    "Records what the helper sees at each point (global screen coordinates)\n"
    "in the recorded-desktop format, for hitname-replay.\n"
    "--pages  switch page accessibility on in Chromium-based applications\n"
    "         while recording, as the helper does, and off again after.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<hitname::macos::Point> points;
  bool pages = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--pages") {
      pages = true;
      continue;
    }
    const auto point = hitname::macos::parsePoint(argument);
    if (!point) {
      std::fprintf(stderr, "hitname-record: not a point: \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
    points.push_back(*point);
  }
  if (points.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The helper's limits and vocabulary: the password rule reads roles as
  // the helper does.
  hitname::prepareState();
  if (!hitname::platform::isProcessTrusted()) {
    std::fputs(
        "hitname-record: this process may not use the accessibility service. Allow the app it\n"
        "runs in (your terminal) in System Settings > Privacy & Security > Accessibility,\n"
        "then start it again.\n",
        stderr);
    return 1;
  }
  const auto desktop = hitname::macos::recordDesktop(points, pages);
  // Text from other applications is UTF-8 by construction; `replace` only
  // guards the writer against ever throwing.
  std::cout << desktop.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  std::cout.flush();
  if (!std::cout) {
    std::fputs("hitname-record: could not write the recording\n", stderr);
    return 1;
  }
  return 0;
}
