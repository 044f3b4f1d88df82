// hitname-replay [--trace FILE] DESKTOP.json
#include <cstdio>
#include <string>

#include "recorded.h"
#include "service/service.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hitname-replay [--trace FILE] DESKTOP.json\n");
    return 2;
  }
  std::string error;
  if (!hitname::recorded::loadFile(argv[1], error)) {
    std::fprintf(stderr, "hitname-replay: %s\n", error.c_str());
    return 2;
  }
  hitname::recorded::setRealTime(true);
  return hitname::serve();
}
