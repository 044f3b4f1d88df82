// Applications spoken to on their own sockets; atspi_peer.h.
#include "bus/atspi_peer.h"
#include "bus/atspi_answers.h"
#include "bus/atspi_batch.h"
#include "bus/atspi_bus.h"
#include "bus/atspi_bus_connections.h"
#include "bus/dbus_address.h"
#include "bus/dbus_connect.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

// As on the bus: what libdbus may hold read and not yet dispatched.
constexpr long kMaxReceivedBytes = 32L * 1024 * 1024;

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
  // Bounded before anything is read from the application.
  dbus_connection_set_max_received_size(peer, kMaxReceivedBytes);
  while (dbus_connection_get_is_connected(peer) && !dbus_connection_get_is_authenticated(peer)) {
    const int left = millisecondsUntil(deadline);
    if (left <= 0 || !dbus_connection_read_write(peer, left)) break;
  }
  if (!dbus_connection_get_is_connected(peer) || !dbus_connection_get_is_authenticated(peer)) {
    ClosePeer()(peer);
    return nullptr;
  }
  watchAnswers(peer);
  dbus_connection_add_filter(peer, dropUnasked, nullptr, nullptr);
  return peer;
}

}  // namespace

DBusConnection* peerOf(const std::string& bus) { return knownBusConnection(bus).peer.get(); }

std::optional<std::size_t> queuePeerAddress(Batch& batch, const ObjectRef& application, int timeout) {
  if (knownBusConnection(application.bus).peerAsked) return std::nullopt;
  return batch.call(application, "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr, "(s)", timeout);
}

void takePeerAddress(const Batch& batch, std::size_t call, const ObjectRef& application, std::optional<Pid> pid,
                     int timeout) {
  BusConnection& record = busConnectionOf(application.bus);
  if (record.peerAsked) return;
  record.peerAsked = true;  // no socket keeps the bus
  if (!batch[call].ok()) return;
  const char* address = stringOf(batch[call]);
  if (!address || !*address) return;
  // The socket must be the application's own: another process's would
  // answer for objects it does not hold.
  const auto started = Clock::now();
  const auto deadline = started + std::chrono::milliseconds(std::max(timeout, 1));
  record.peer.reset(open(address, pid, deadline));
  const bool opened = record.peer != nullptr;
  // Connecting is a wait for the application as a call is: charged to the
  // request's budgets, and one that ran out its deadline (a full backlog,
  // a socket that never authenticates) makes the application unanswering
  // for the rest of the request.
  const auto now = Clock::now();
  reportOwnWait(application.bus, std::chrono::duration_cast<std::chrono::microseconds>(now - started).count(),
                !opened && now >= deadline);
}

void peerLost(const std::string& bus) {
  if (const auto found = allBusConnections().find(bus); found != allBusConnections().end()) found->second.peer.reset();
}

void drainPeers(Clock::time_point deadline) {
  for (auto& [bus, record] : allBusConnections()) {
    DBusConnection* peer = record.peer.get();
    if (!peer) continue;
    while (Clock::now() < deadline && bytesWaiting(peer) > 0 && dbus_connection_read_write(peer, 0))
      while (dbus_connection_dispatch(peer) == DBUS_DISPATCH_DATA_REMAINS) {
      }
    if (bytesWaiting(peer) > 0 || !dbus_connection_get_is_connected(peer)) record.peer.reset();
  }
}

}  // namespace hitname::linux_backend
