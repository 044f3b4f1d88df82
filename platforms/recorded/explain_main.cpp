// hitname-explain-replay DESKTOP.json [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...]
//
// hitname-explain against a recorded desktop: each point asked exactly as
// hitname-replay would answer it, and what happened and why written out.
// Waits are spent on the backend's virtual clock: a hang costs no real
// time, and the times shown are the desktop's own.
#include <cstdio>
#include <string>
#include <vector>

#include "explain/program.h"
#include "recorded.h"

namespace {

const std::string kUsage = std::string("usage: hitname-explain-replay DESKTOP.json [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...]\n"
                                       "Says, for each point, what the helper does on the recorded desktop and why.\n") +
                           hitname::explain::kOptionsUsage;

std::int64_t virtualClock() { return hitname::recorded::virtualMicroseconds(); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments.front() == "-h" || arguments.front() == "--help")) {
    std::fputs(kUsage.c_str(), stdout);
    return 0;
  }
  if (arguments.empty() || (arguments.front().size() > 1 && arguments.front().front() == '-')) {
    std::fputs(kUsage.c_str(), stderr);
    return 2;
  }
  const std::string desktopPath = arguments.front();
  arguments.erase(arguments.begin());
  std::string error;
  if (!hitname::recorded::loadFile(desktopPath, error)) {
    std::fprintf(stderr, "hitname-explain-replay: %s: %s\n", desktopPath.c_str(), error.c_str());
    return 2;
  }
  hitname::recorded::keepCalls(false);
  return hitname::explain::runProgram(
      arguments, {"hitname-explain-replay", kUsage.c_str(), "the desktop says \"trusted\": false", virtualClock});
}
