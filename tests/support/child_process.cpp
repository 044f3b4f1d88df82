#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

extern char** environ;

namespace hitname::child {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is there within the timeout; false at end of stream or timeout.
bool readSome(int fd, std::string& into, int timeoutMs) {
  if (fd < 0) return false;
  pollfd ready{fd, POLLIN, 0};
  int polled;
  do {
    polled = ::poll(&ready, 1, timeoutMs);
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0) return false;
  char chunk[4096];
  ssize_t n;
  do {
    n = ::read(fd, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::string readToEnd(int fd, int timeoutMs) {
  std::string all;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(fd, all, static_cast<int>(left.count()))) return all;
  }
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      input(std::exchange(other.input, -1)),
      output(std::exchange(other.output, -1)),
      errors(std::exchange(other.errors, -1)),
      pending(std::move(other.pending)),
      status(other.status),
      peakMemoryBytes(other.peakMemoryBytes) {}

ChildProcess::~ChildProcess() {
  closeFd(input);
  closeFd(output);
  closeFd(errors);
  if (pid > 0 && !status) {
    ::kill(pid, SIGKILL);
    int ignored;
    ::waitpid(pid, &ignored, 0);
  }
}

// pipe2 is not everywhere (macOS lacks it); the descriptors must not leak
// into other children started meanwhile.
bool makePipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

ChildProcess startProcess(const std::vector<std::string>& arguments, StartOptions options) {
  // A child that stops reading must fail a write, not end the test run.
  ::signal(SIGPIPE, SIG_IGN);
  ChildProcess child;
  int in[2], out[2], err[2];
  if (!makePipe(in) || !makePipe(out) || !makePipe(err)) std::abort();
  // O_NONBLOCK belongs to the open pipe end, which the child inherits.
  if (options.nonBlockingOutput) ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);

  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  child.input = in[1];
  child.output = out[0];
  child.errors = err[0];
  return child;
}

bool writeInput(ChildProcess& child, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(child.input, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void closeInput(ChildProcess& child) { closeFd(child.input); }
void closeOutput(ChildProcess& child) { closeFd(child.output); }

std::optional<std::string> readLine(ChildProcess& child, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto lf = child.pending.find('\n');
    if (lf != std::string::npos) {
      std::string line = child.pending.substr(0, lf);
      child.pending.erase(0, lf + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(child.output, child.pending, static_cast<int>(left.count())))
      return std::nullopt;
  }
}

std::string readRestOfOutput(ChildProcess& child, int timeoutMs) {
  std::string rest = std::exchange(child.pending, {});
  return rest + readToEnd(child.output, timeoutMs);
}

std::string readErrors(ChildProcess& child, int timeoutMs) { return readToEnd(child.errors, timeoutMs); }

std::optional<int> waitForExit(ChildProcess& child, int timeoutMs) {
  if (child.status) return child.status;
  if (child.pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(child.pid, &status, WNOHANG, &usage);
    if (done == child.pid) {
      child.status = status;
#if defined(__APPLE__)
      child.peakMemoryBytes = static_cast<long long>(usage.ru_maxrss);  // bytes on macOS (KiB on Linux)
#endif
      return status;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string describeStatus(std::optional<int> status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

std::string writeTempFile(std::string_view name, std::string_view text) {
  std::string directory = "/tmp/hitname-test-XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) std::abort();
  const std::string path = directory + "/" + std::string(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace hitname::child
