// hitname-explain [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...], on macOS:
// what the helper does at each point of the live desktop, and why.
#include <string>
#include <vector>

#include "explain/program.h"

namespace {

const std::string kUsage = std::string("usage: hitname-explain [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...]\n"
                                       "Says, for each point (global screen points), what the helper does and why.\n") +
                           hitname::explain::kOptionsUsage;

constexpr const char* kUntrusted =
    "allow the program that runs it in System Settings, Privacy & Security, Accessibility (docs/macos.md)";

}  // namespace

int main(int argc, char** argv) {
  return hitname::explain::runProgram(std::vector<std::string>(argv + 1, argv + argc),
                                      {"hitname-explain", kUsage.c_str(), kUntrusted});
}
