// hitname-replay [--trace FILE] DESKTOP.json
//
// Runs the helper against a recorded desktop: requests on standard input,
// replies on standard output, exactly as the real helper. Only this
// front end writes to standard error, and only before serving starts.
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "recorded.h"
#include "service/service.h"

namespace {

constexpr const char* kUsage = "usage: hitname-replay [--trace FILE] DESKTOP.json\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int refuse(const std::string& file, const std::string& sentence) {
  std::fprintf(stderr, "hitname-replay: %s: %s\n", file.c_str(), sentence.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tracePath, desktopPath;
  bool haveTrace = false, haveDesktop = false, optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg == "--trace") {
      if (haveTrace || i + 1 >= argc) return usage();
      tracePath = argv[++i];
      haveTrace = true;
    } else if (!optionsDone && arg.size() > 1 && arg.front() == '-') {
      return usage();
    } else {
      if (haveDesktop) return usage();
      desktopPath = std::string(arg);
      haveDesktop = true;
    }
  }
  if (!haveDesktop) return usage();

  std::string error;
  if (!hitname::recorded::loadFile(desktopPath, error)) return refuse(desktopPath, error);

  if (haveTrace) {
    const int fd = ::open(tracePath.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    std::FILE* trace = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!trace) {
      const int why = errno;
      if (fd >= 0) ::close(fd);
      return refuse(tracePath, std::string("cannot open the trace file: ") + std::strerror(why));
    }
    hitname::recorded::setTrace(trace);
  }

  // A replay session can run for a long time; the trace is its record.
  hitname::recorded::keepCalls(false);
  hitname::recorded::setRealTime(true);
  return hitname::serve();
}
