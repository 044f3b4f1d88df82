// The main of hitname-record, the same on every platform: the command line,
// the start-up state, the trust check, the recording on standard output.
// Unlike the helper it is a tool run by hand: it explains its failures on
// standard error and exits with 2 for a usage error, 1 for any other.
#pragma once

#include <string>
#include <vector>

#include "record/record.h"

namespace hitname::record {

struct Program {
  const char* usage;      // printed for --help and after a usage error
  const char* untrusted;  // why the accessibility service cannot be used, and what to do
  // Why the window list cannot be read (what is missing), and what to do;
  // asked only when it could not be.
  std::string (*noWindowList)();
  Recording (*recordDesktop)(const std::vector<Point>& points, bool withPages);
};

int runProgram(int argc, char** argv, const Program& program);

}  // namespace hitname::record
