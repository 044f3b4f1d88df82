// Runs a program as a child over pipes: its standard input, output and
// error all belong to the test. Every wait has a timeout, so a helper that
// hangs fails a test instead of stopping the run.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hitname::child {

struct ChildProcess {
  pid_t pid = -1;
  int input = -1;   // the child's standard input, write end
  int output = -1;  // the child's standard output, read end
  int errors = -1;  // the child's standard error, read end
  std::string pending;  // output read but not yet handed out as a line
  std::optional<int> status;  // wait status once reaped
  // macOS: peak resident memory over the child's whole life, in bytes, once
  // reaped by waitForExit (wait4's ru_maxrss). Not on Linux: there a child
  // started through posix_spawn (vfork-like) inherits the spawning
  // process's high-water mark through exec, so the figure would be the
  // test's; read /proc/PID/status (VmHWM) while the child runs instead.
  std::optional<long long> peakMemoryBytes;

  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  // Kills a child still running and closes every pipe.
  ~ChildProcess();
};

struct StartOptions {
  // The child's standard output is a non-blocking pipe, as a parent that
  // set O_NONBLOCK on its end before handing it over would leave it.
  bool nonBlockingOutput = false;
};

// Starts `arguments[0]` with default SIGPIPE and SIGTERM dispositions and
// an empty signal mask, whatever the test process has.
ChildProcess startProcess(const std::vector<std::string>& arguments, StartOptions options = {});

// False when the child no longer reads (the test process ignores SIGPIPE).
bool writeInput(ChildProcess& child, std::string_view bytes);
void closeInput(ChildProcess& child);
void closeOutput(ChildProcess& child);

// The next line of standard output without its LF, or nothing on end of
// output or timeout.
std::optional<std::string> readLine(ChildProcess& child, int timeoutMs = 5000);
// Everything left on standard output / error up to its end (or timeout).
std::string readRestOfOutput(ChildProcess& child, int timeoutMs = 5000);
std::string readErrors(ChildProcess& child, int timeoutMs = 5000);

// The wait status once the child has ended, or nothing on timeout.
std::optional<int> waitForExit(ChildProcess& child, int timeoutMs = 5000);

// A description of a wait status for failure messages: "exit 0", "signal 15".
std::string describeStatus(std::optional<int> status);

// A fresh temporary directory's file holding `text`.
std::string writeTempFile(std::string_view name, std::string_view text);

}  // namespace hitname::child
