// D-Bus connections to a Unix socket within a deadline; dbus_connect.h.
#include "bus/dbus_connect.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

// libdbus's own bound on a socket's name (_DBUS_MAX_SUN_PATH_LENGTH);
// an abstract name takes one byte more.
constexpr std::size_t kLibdbusMaxName = 99;

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int taken) : fd(taken) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  explicit operator bool() const { return fd >= 0; }
};

bool socketAddressOf(const SocketAddress& socket, sockaddr_un& address, socklen_t& size) {
  address = {};
  address.sun_family = AF_UNIX;
  if (socket.name.empty() || socket.name.size() > sizeof address.sun_path - 1) return false;
  // An abstract name is its bytes after a leading NUL, as long as they
  // are (libdbus and GLib name them so); a path ends at its NUL.
  std::memcpy(address.sun_path + (socket.abstract ? 1 : 0), socket.name.data(), socket.name.size());
  size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket.name.size() + 1);
  return true;
}

// A socket connected to `target` by the deadline, else none. A Unix
// socket's connect waits only while the listener's backlog is full, and
// SO_SNDTIMEO bounds that wait.
int connectBy(const SocketAddress& target, Clock::time_point deadline) {
  sockaddr_un address;
  socklen_t size = 0;
  if (!socketAddressOf(target, address, size)) return -1;
  Descriptor connected(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connected) return -1;
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    // Never zero, which would mean no bound at all.
    timeval wait{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
    if (setsockopt(connected.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) return -1;
    if (connect(connected.fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) break;
    if (errno != EINTR) return -1;  // EAGAIN: the wait ran out
  }
  const int flags = fcntl(connected.fd, F_GETFL);
  if (flags < 0 || fcntl(connected.fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  const int fd = connected.fd;
  connected.fd = -1;
  return fd;
}

std::optional<Pid> ownerOf(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0) return std::nullopt;
  return static_cast<Pid>(credentials.pid);
}

// The listener libdbus connects to, for one connection: a socket in a
// directory of its own that only the user may enter (in XDG_RUNTIME_DIR,
// else /tmp), so that nothing else can fill its backlog; where neither
// takes one, a random name in the abstract namespace. Removed when done.
struct StandIn {
  int listener = -1;
  std::string directory;
  SocketAddress address;
  StandIn() = default;
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  ~StandIn() { reset(); }
  void reset() {
    if (listener >= 0) close(listener);
    listener = -1;
    if (!directory.empty()) {
      unlink(address.name.c_str());
      rmdir(directory.c_str());
    }
    directory.clear();
  }
};

bool listenAt(StandIn& standIn, const SocketAddress& where) {
  sockaddr_un address;
  socklen_t size = 0;
  standIn.address = where;
  if (!socketAddressOf(where, address, size)) return false;
  standIn.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return standIn.listener >= 0 && bind(standIn.listener, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
         listen(standIn.listener, SOMAXCONN) == 0;
}

bool listenInDirectory(StandIn& standIn, const char* parent) {
  if (!parent || parent[0] != '/') return false;
  std::string directory = std::string(parent) + "/hitname-XXXXXX";
  if (directory.size() + 2 > kLibdbusMaxName || !mkdtemp(directory.data())) return false;
  standIn.directory = directory;
  return listenAt(standIn, {false, directory + "/s", {}});
}

bool listenAbstract(StandIn& standIn) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char random[16];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
  std::string name = "hitname-";
  for (const unsigned char byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return listenAt(standIn, {true, name, {}});
}

bool listenSomewhere(StandIn& standIn) {
  for (const char* parent : {static_cast<const char*>(std::getenv("XDG_RUNTIME_DIR")), "/tmp"}) {
    if (listenInDirectory(standIn, parent)) return true;
    standIn.reset();
  }
  if (listenAbstract(standIn)) return true;
  standIn.reset();
  return false;
}

}  // namespace

DBusConnection* openConnection(const SocketAddress& socket, Clock::time_point deadline, std::optional<Pid> owner) {
  Descriptor connected(connectBy(socket, deadline));
  if (!connected || (owner && ownerOf(connected.fd) != *owner)) return nullptr;
  DBusConnection* connection = nullptr;
  {
    StandIn standIn;
    if (!listenSomewhere(standIn)) return nullptr;
    SocketAddress standInAddress = standIn.address;
    standInAddress.guid = socket.guid;  // libdbus checks the server's after authentication
    DBusError error;
    dbus_error_init(&error);
    connection = dbus_connection_open_private(formatSocketAddress(standInAddress).c_str(), &error);
    dbus_error_free(&error);
  }
  if (!connection) return nullptr;
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  int fd = -1;
  if (!dbus_connection_get_unix_fd(connection, &fd) || fd < 0 || dup3(connected.fd, fd, O_CLOEXEC) != fd) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return nullptr;
  }
  return connection;
}

}  // namespace hitname::linux_backend
