// One record per connection; cache/atspi_connections.h.
#include "cache/atspi_connections.h"

#include "bus/atspi_bus_connections.h"

#include "cache/atspi_applications.h"
#include "cache/atspi_chains.h"
#include "cache/atspi_kept.h"

namespace hitname::linux_backend {
namespace {

std::map<std::string, Connection> connections;
const Connection kNone;

}  // namespace

Connection& connectionOf(const std::string& bus) { return connections[bus]; }

const Connection& knownConnection(const std::string& bus) {
  const auto found = connections.find(bus);
  return found == connections.end() ? kNone : found->second;
}

std::map<std::string, Connection>& allConnections() { return connections; }

void connectionsGone(const std::vector<std::string>& gone, bool everything) {
  if (everything) connections.clear();
  for (const std::string& bus : gone) connections.erase(bus);
  // The bus layer's record of each: its process, its own socket.
  busConnectionsGone(gone, everything);
  // What is kept by object, of the objects of these connections.
  sweepFactsOf(gone, everything);
  sweepApplicationsOf(gone, everything);
  sweepChainsOf(gone, everything);
}

void topLevelsChanged(const std::string& bus) {
  if (const auto found = connections.find(bus); found != connections.end()) found->second.frames.clear();
  sweepChainsOf({bus}, false);
}

}  // namespace hitname::linux_backend
