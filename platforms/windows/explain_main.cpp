// hitname-explain.exe [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...]: what
// the helper does at each point of the live desktop, and why.
#include <string>
#include <vector>

#include "dpi.h"
#include "explain/program.h"

namespace {

const std::string kUsage = std::string("usage: hitname-explain [--json] [--pid PID] [--skip LIST] X,Y [X,Y ...]\n"
                                       "Says, for each point (physical pixels of the virtual screen), what the helper\n"
                                       "does and why.\n") +
                           hitname::explain::kOptionsUsage;

constexpr const char* kUntrusted = "UI Automation could not be started in this process (docs/windows.md)";

}  // namespace

int main(int argc, char** argv) {
  hitname::windows::declareDpiAwareness();
  return hitname::explain::runProgram(std::vector<std::string>(argv + 1, argv + argc),
                                      {"hitname-explain", kUsage.c_str(), kUntrusted});
}
