// hitname-explain [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...], on Linux:
// what the helper does at each point of the live desktop, and why.
#include <string>
#include <vector>

#include "explain/program.h"

namespace {

const std::string kUsage = std::string("usage: hitname-explain [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...]\n"
                                       "Says, for each point (X11 root-window pixels), what the helper does and why.\n") +
                           hitname::explain::kOptionsUsage;

constexpr const char* kUntrusted =
    "the accessibility bus cannot be reached: run it inside the desktop session, with AT-SPI2 on (docs/linux.md)";

}  // namespace

int main(int argc, char** argv) {
  return hitname::explain::runProgram(std::vector<std::string>(argv + 1, argv + argc),
                                      {"hitname-explain", kUsage.c_str(), kUntrusted});
}
