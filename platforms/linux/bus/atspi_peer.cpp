// Applications spoken to on their own sockets; atspi_peer.h.
#include "bus/atspi_peer.h"
#include "bus/atspi_answers.h"
#include "bus/atspi_batch.h"
#include "bus/atspi_bus.h"
#include "bus/dbus_address.h"
#include "bus/dbus_connect.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

// By the application's unique name on the bus: its own connection, or null
// where the bus is its route. An entry means the address was asked.
std::map<std::string, DBusConnection*> peers;

// As on the bus: what libdbus may hold read and not yet dispatched.
constexpr long kMaxReceivedBytes = 32L * 1024 * 1024;

void close(DBusConnection* peer) {
  dbus_connection_close(peer);
  dbus_connection_unref(peer);
}

// Nothing reaches the helper on a peer connection but answers to its calls
// (the batch's filter, ahead of this one, takes those): the rest is
// dropped unread beyond what reading it costs.
DBusHandlerResult dropUnasked(DBusConnection*, DBusMessage*, void*) { return DBUS_HANDLER_RESULT_HANDLED; }

int bytesWaiting(DBusConnection* peer) {
  int fd = -1;
  int waiting = 0;
  if (!dbus_connection_get_unix_fd(peer, &fd) || ioctl(fd, FIONREAD, &waiting) != 0) return 0;
  return waiting;
}

// A connection to the one local socket the application named, belonging
// to process `owner` when known, connected and authenticated by the
// deadline, else none.
DBusConnection* open(const std::string& address, std::optional<Pid> owner, Clock::time_point deadline) {
  const std::optional<SocketAddress> socket = parseSocketAddress(address);
  if (!socket) return nullptr;
  DBusConnection* peer = openConnection(*socket, deadline, owner);
  if (!peer) return nullptr;
  while (dbus_connection_get_is_connected(peer) && !dbus_connection_get_is_authenticated(peer)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !dbus_connection_read_write(peer, static_cast<int>(left))) break;
  }
  if (!dbus_connection_get_is_connected(peer) || !dbus_connection_get_is_authenticated(peer)) {
    close(peer);
    return nullptr;
  }
  watchAnswers(peer);
  dbus_connection_add_filter(peer, dropUnasked, nullptr, nullptr);
  dbus_connection_set_max_received_size(peer, kMaxReceivedBytes);
  return peer;
}

}  // namespace

DBusConnection* peerOf(const std::string& bus) {
  const auto found = peers.find(bus);
  return found == peers.end() ? nullptr : found->second;
}

std::optional<std::size_t> queuePeerAddress(Batch& batch, const ObjectRef& application, int timeout) {
  if (peers.count(application.bus)) return std::nullopt;
  return batch.call(application, "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr, "(s)", timeout);
}

void takePeerAddress(const Batch& batch, std::size_t call, const ObjectRef& application, std::optional<Pid> pid,
                     int timeout) {
  if (peers.count(application.bus)) return;
  DBusConnection*& peer = peers[application.bus];  // asked: null keeps the bus
  if (!batch[call].ok()) return;
  const char* address = stringOf(batch[call]);
  if (!address || !*address) return;
  // The socket must be the application's own: another process's would
  // answer for objects it does not hold.
  const auto started = Clock::now();
  const auto deadline = started + std::chrono::milliseconds(std::max(timeout, 1));
  peer = open(address, pid, deadline);
  // Connecting is a wait for the application as a call is: charged to the
  // request's budgets, and one that ran out its deadline (a full backlog,
  // a socket that never authenticates) makes the application unanswering
  // for the rest of the request.
  const auto now = Clock::now();
  reportOwnWait(application.bus, std::chrono::duration_cast<std::chrono::microseconds>(now - started).count(),
                !peer && now >= deadline);
}

void peerLost(const std::string& bus) {
  const auto found = peers.find(bus);
  if (found == peers.end() || !found->second) return;
  close(found->second);
  found->second = nullptr;
}

void drainPeers(Clock::time_point deadline) {
  for (auto& [bus, peer] : peers) {
    if (!peer) continue;
    while (Clock::now() < deadline && bytesWaiting(peer) > 0 && dbus_connection_read_write(peer, 0))
      while (dbus_connection_dispatch(peer) == DBUS_DISPATCH_DATA_REMAINS) {
      }
    if (bytesWaiting(peer) > 0 || !dbus_connection_get_is_connected(peer)) {
      close(peer);
      peer = nullptr;
    }
  }
}

void forgetPeersOf(const std::vector<std::string>& gone, bool everything) {
  if (everything) {
    for (auto& [bus, peer] : peers)
      if (peer) close(peer);
    peers.clear();
    return;
  }
  for (const std::string& bus : gone) {
    const auto found = peers.find(bus);
    if (found == peers.end()) continue;
    if (found->second) close(found->second);
    peers.erase(found);
  }
}

}  // namespace hitname::linux_backend
