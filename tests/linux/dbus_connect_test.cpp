// Connections to a Unix socket within a deadline (dbus_connect.h): a
// listener whose backlog is full costs the deadline, libdbus speaks on the
// socket the helper connected, and a socket of another process is left
// before a byte is sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bus/dbus_connect.h"

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Owns one descriptor, with -1 for none. A move leaves -1 behind and copies are deleted, so a
// descriptor is closed once, by its last holder, even when a vector of these grows.
struct Fd {
  int fd;
  explicit Fd(int taken = -1) : fd(taken) {}
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The extra byte in `size` is the leading NUL of an abstract name or the closing NUL of a path:
// "/abc" and abstract "abcd" both give the offset of sun_path plus 5. The size has to be exact for
// an abstract name, since the kernel takes every byte counted as part of it.
sockaddr_un addressOf(const SocketAddress& socket, socklen_t& size) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + (socket.abstract ? 1 : 0), socket.name.data(), socket.name.size());
  size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket.name.size() + 1);
  return address;
}

Fd listenAt(const SocketAddress& socket, int backlog) {
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  socklen_t size = 0;
  const sockaddr_un address = addressOf(socket, size);
  // An EXPECT lets the function go on to its return, which an ASSERT could not do in a function
  // with a value.
  EXPECT_EQ(bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), size), 0) << std::strerror(errno);
  EXPECT_EQ(listen(listener.fd, backlog), 0);
  return listener;
}

// Connections of our own until the listener's backlog is full.
std::vector<Fd> fill(const SocketAddress& socket) {
  std::vector<Fd> held;
  socklen_t size = 0;
  const sockaddr_un address = addressOf(socket, size);
  // The cap ends the loop should the backlog never fill.
  while (held.size() < 4096) {
    // Non-blocking, so that connect fails at once with EAGAIN on a full backlog; a blocking one
    // would hang here.
    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (connect(client.fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
      EXPECT_EQ(errno, EAGAIN);
      break;
    }
    held.push_back(std::move(client));
  }
  return held;
}

// libdbus wants a private connection closed before its last reference is dropped.
void closeConnection(DBusConnection* connection) {
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

// What arrives on `fd` within two seconds, up to `bytes`; empty when the
// other end closed first.
std::string readSome(int fd, std::size_t bytes) {
  std::string got;
  pollfd ready{fd, POLLIN, 0};
  // The two seconds start anew with each turn. One recv may bring more than `bytes`, up to the
  // whole buffer, so a caller that needs an exact length cuts the result.
  while (got.size() < bytes && poll(&ready, 1, 2000) == 1) {
    char buffer[256];
    const ssize_t read = recv(fd, buffer, sizeof buffer, 0);
    if (read <= 0) break;
    got.append(buffer, static_cast<std::size_t>(read));
  }
  return got;
}

class Connecting : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hitname-connect-test-XXXXXX";
    // mkdtemp writes the name it chose into `pattern`, which is why that is an array and is read
    // only afterwards.
    ASSERT_TRUE(mkdtemp(pattern));
    directory_ = pattern;
    // Where the stand-in listeners go: left empty when done.
    runtime_ = directory_ / "runtime";
    std::filesystem::create_directory(runtime_);
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv below, which may invalidate the pointer getenv gave. hadRuntime_ tells
    // a variable that was unset from one that was empty.
    if (before) runtimeBefore_ = before;
    hadRuntime_ = before != nullptr;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_) setenv("XDG_RUNTIME_DIR", runtimeBefore_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(directory_);
  }
  SocketAddress socketPath(const char* name) const { return {false, (directory_ / name).string(), {}}; }
  bool runtimeEmpty() const { return std::filesystem::is_empty(runtime_); }

  std::filesystem::path directory_, runtime_;
  std::string runtimeBefore_;
  bool hadRuntime_ = false;
};

TEST_F(Connecting, LibdbusSpeaksOnTheSocketConnected) {
  // The abstract name lies outside the test's directory, so the pid keeps runs side by side apart.
  const SocketAddress sockets[] = {socketPath("listener"),
                                   {true, "hitname-connect-test-" + std::to_string(getpid()), {}}};
  for (const SocketAddress& socket : sockets) {
    SCOPED_TRACE(socket.name);
    Fd listener = listenAt(socket, 4);
    // The listener belongs to this process, so its own pid is the one to expect at the other end.
    DBusConnection* connection = openConnection(socket, Clock::now() + 2s, getpid());
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(runtimeEmpty());
    // Non-blocking: with no connection queued this gives -1 and fails the test instead of hanging
    // it.
    Fd accepted(accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    ASSERT_GE(accepted.fd, 0);
    int fd = -1;
    ASSERT_TRUE(dbus_connection_get_unix_fd(connection, &fd));
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // Authentication starts: a NUL byte, then AUTH, on the socket accepted.
    for (int turn = 0; turn < 3; ++turn) dbus_connection_read_write(connection, 0);
    const std::string greeting = readSome(accepted.fd, 5);
    // The length is given because a string built from the literal alone would end at its leading
    // NUL.
    EXPECT_EQ(greeting.substr(0, 5), std::string("\0AUTH", 5));
    closeConnection(connection);
  }
}

TEST_F(Connecting, AFullBacklogCostsTheDeadlineAndOneThatClearsIsWaitedFor) {
  const SocketAddress socket = socketPath("full");
  // Linux still queues a connection with a backlog of 0, so `held` is not empty below.
  Fd listener = listenAt(socket, 0);
  std::vector<Fd> held = fill(socket);
  ASSERT_FALSE(held.empty());
  const auto started = Clock::now();
  EXPECT_EQ(openConnection(socket, started + 300ms), nullptr);
  const auto waited = Clock::now() - started;
  // 50 ms of slack under the 300 ms deadline; the upper bound is wide, for slow machines.
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 5s);
  EXPECT_TRUE(runtimeEmpty());

  // A place in the backlog frees while the connect waits.
  std::thread accepting([&] {
    // Gives the connect below time to start and find the backlog full.
    std::this_thread::sleep_for(200ms);
    // Takes one of the connections in `held`, which were queued first; that makes room for the one
    // waiting.
    Fd taken(accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_GE(taken.fd, 0);
  });
  DBusConnection* connection = openConnection(socket, Clock::now() + 3s);
  // Joined before any check, as destroying a thread still joinable ends the program.
  accepting.join();
  EXPECT_NE(connection, nullptr);
  if (connection) closeConnection(connection);
}

TEST_F(Connecting, AnotherProcessSocketIsLeftBeforeAByteIsSent) {
  const SocketAddress socket = socketPath("other");
  Fd listener = listenAt(socket, 4);
  // The pid of no process of ours: 1 is init's.
  EXPECT_EQ(openConnection(socket, Clock::now() + 2s, Pid{1}), nullptr);
  // The kernel queued the connection before the helper gave it up, so it can still be accepted and
  // read.
  Fd accepted(accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  ASSERT_GE(accepted.fd, 0);
  EXPECT_EQ(readSome(accepted.fd, 1), "");
}

TEST_F(Connecting, NothingListeningIsNoConnection) {
  const auto started = Clock::now();
  // In turn: a path that does not exist, a directory in place of a socket, and an abstract name
  // nobody has bound.
  EXPECT_EQ(openConnection(socketPath("nobody"), started + 2s), nullptr);
  EXPECT_EQ(openConnection({false, "/", {}}, started + 2s), nullptr);
  EXPECT_EQ(openConnection({true, "hitname-connect-test-nobody", {}}, started + 2s), nullptr);
  // All three together end well before the 2 s deadline: only a full backlog is worth waiting for,
  // not a refusal.
  EXPECT_LT(Clock::now() - started, 1s);
  EXPECT_TRUE(runtimeEmpty());
}

}  // namespace
}  // namespace hitname::linux_backend
