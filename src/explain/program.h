// The main of hitname-explain, the same on every platform: for each point
// of the command line, one request made exactly as the helper makes it
// (targetOf), with the trace sink set, and what happened and why written
// on standard output, as text or as one JSON document per line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hitname::explain {

struct Program {
  const char* name;       // for messages: "hitname-explain"
  const char* usage;      // printed for --help and after a usage error
  const char* untrusted;  // what to do when the process is not trusted, one line
  // The clock the backend waits on, in microseconds; null: the steady clock.
  std::int64_t (*clock)() = nullptr;
  // What about this session shapes every answer (a Wayland session, no
  // display), said with each point; null or empty: nothing.
  std::string (*note)() = nullptr;
};

// The arguments after the program's name (and, for the recorded desktop,
// after its file). Exits with 0, or 2 for a usage error.
int runProgram(const std::vector<std::string>& arguments, const Program& program);

// The options common to every build, for the usage texts.
inline constexpr const char* kOptionsUsage =
    "--json      one JSON document per point, on one line, for programs\n"
    "--pid PID   the request's own pid (the parent's; default: this program's)\n"
    "--skip LIST the request's skip list: window numbers, comma-separated\n";

}  // namespace hitname::explain
