// The bus layer's record per connection; atspi_bus_connections.h.
#include "bus/atspi_bus_connections.h"

namespace hitname::linux_backend {
namespace {

// Holds one record per bus name in a map that callers reach by reference; dropping a record also
// closes the peer socket it owns.
std::map<std::string, BusConnection> connections;
const BusConnection kNone;

}  // namespace

void ClosePeer::operator()(DBusConnection* peer) const {
  // libdbus requires a private connection to be closed before its last reference goes.
  dbus_connection_close(peer);
  dbus_connection_unref(peer);
}

BusConnection& busConnectionOf(const std::string& bus) { return connections[bus]; }

const BusConnection& knownBusConnection(const std::string& bus) {
  const auto found = connections.find(bus);
  return found == connections.end() ? kNone : found->second;
}

std::map<std::string, BusConnection>& allBusConnections() { return connections; }

void busConnectionsGone(const std::vector<std::string>& gone, bool everything) {
  if (everything) connections.clear();
  // Erasing a name that has no record, or one already cleared above, does nothing.
  for (const std::string& bus : gone) connections.erase(bus);
}

}  // namespace hitname::linux_backend
