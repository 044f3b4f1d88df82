// hitname-uia-check DESKTOP.json: the helper, with its Windows backend
// talking to the UIA stand-in (fake_uia.h) instead of the system's client.
// Requests on standard input, replies on standard output, as hitname.exe.
// With --window it shows one window for another instance (fake_uia.h).
// Exit status 3 when the helper read a password field's value; 2 for a
// desktop it cannot serve.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "backend.h"
#include "fake_uia.h"
#include "service/service.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--window") == 0) return hitname::fake_uia::serveWindow(argc, argv);
  if (argc != 2) {
    std::fputs("usage: hitname-uia-check DESKTOP.json\n", stderr);
    return 2;
  }
  std::string error;
  std::ifstream file(argv[1], std::ios::binary);
  const nlohmann::json desktop = nlohmann::json::parse(file, nullptr, false);
  if (desktop.is_discarded() || !hitname::fake_uia::load(desktop, error)) {
    std::fprintf(stderr, "hitname-uia-check: %s: %s\n", argv[1], desktop.is_discarded() ? "not JSON" : error.c_str());
    return 2;
  }
  hitname::windows_backend::replaceAutomation(hitname::fake_uia::create);
  const int status = hitname::serve();
  return hitname::fake_uia::passwordValueReads() > 0 ? 3 : status;
}
