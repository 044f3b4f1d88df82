// What the bus layer keeps about one application's connection on the
// accessibility bus, in one record from when it is first needed until the
// connection leaves the bus: its process (atspi_pids) and its own socket
// (atspi_peer). The cache's record of the same connection
// (cache/atspi_connections.h) ends with this one, in connectionsGone: a
// departure is one erase here, forgetting everything one clear. Internal
// to the Linux backend, under its lock.
#pragma once

#include <dbus/dbus.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/platform.h"

namespace hitname::linux_backend {

// An application's own socket, closed when the record goes.
struct ClosePeer {
  void operator()(DBusConnection* peer) const;
};
using PeerSocket = std::unique_ptr<DBusConnection, ClosePeer>;

struct BusConnection {
  // Its process, asked of the bus daemon once (a connection keeps its
  // process for its whole life); none until learnt.
  std::optional<Pid> pid;
  // Whether its own socket's address was asked, and that socket when one
  // was opened and still serves; none where the bus is its route.
  bool peerAsked = false;
  PeerSocket peer;
};

// The connection's record, made when first needed.
BusConnection& busConnectionOf(const std::string& bus);
// What is kept about the connection: an empty record where none was made.
// Makes nothing.
const BusConnection& knownBusConnection(const std::string& bus);
// Every record, by unique name.
std::map<std::string, BusConnection>& allBusConnections();

// Forgets these connections (all of them with `everything`): they have
// left the bus, or the bus was replaced. From connectionsGone.
void busConnectionsGone(const std::vector<std::string>& gone, bool everything);

}  // namespace hitname::linux_backend
