#include "record/program.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "access/platform.h"
#include "access/unanswering.h"
#include "record/arguments.h"
#include "service/service.h"

namespace hitname::record {

int runProgram(int argc, char** argv, const Program& program) {
  const auto arguments = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments.error.empty()) {
    std::fprintf(stderr, "hitname-record: %s\n%s", arguments.error.c_str(), program.usage);
    return 2;
  }
  if (arguments.help) {
    std::fputs(program.usage, stdout);
    return 0;
  }
  // The helper's limits and vocabulary (the password rule reads roles as
  // the helper does) and its messaging timeout, which every element met
  // carries.
  prepareState();
  setProcessMessagingTimeout();
  if (!platform::isProcessTrusted()) {
    std::fputs(program.untrusted, stderr);
    return 1;
  }
  const Recording recording = program.recordDesktop(arguments.points, arguments.pages);
  if (!recording.windowList) {
    // An empty recording would look like a desktop without windows.
    std::fputs(program.noWindowList().c_str(), stderr);
    return 1;
  }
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

}  // namespace hitname::record
