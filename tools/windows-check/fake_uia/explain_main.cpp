// hitname-explain-uia-check DESKTOP.json [--json] [--pid PID] [--skip LIST] X,Y ...:
// hitname-explain, with its Windows backend talking to the UIA stand-in
// (fake_uia.h) instead of the system's client. Exit status 3 when it read a
// password field's value; 2 for a desktop it cannot serve.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "backend.h"
#include "explain/program.h"
#include "fake_uia.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--window") return hitname::fake_uia::serveWindow(argc, argv);
  if (argc < 2) {
    std::fputs("usage: hitname-explain-uia-check DESKTOP.json [options] X,Y ...\n", stderr);
    return 2;
  }
  std::string error;
  std::ifstream file(argv[1], std::ios::binary);
  const nlohmann::json desktop = nlohmann::json::parse(file, nullptr, false);
  if (desktop.is_discarded() || !hitname::fake_uia::load(desktop, error)) {
    std::fprintf(stderr, "hitname-explain-uia-check: %s: %s\n", argv[1],
                 desktop.is_discarded() ? "not JSON" : error.c_str());
    return 2;
  }
  hitname::windows_backend::replaceAutomation(hitname::fake_uia::create);
  const int status = hitname::explain::runProgram(std::vector<std::string>(argv + 2, argv + argc),
                                                  {"hitname-explain-uia-check", "", ""});
  return hitname::fake_uia::passwordValueReads() > 0 ? 3 : status;
}
