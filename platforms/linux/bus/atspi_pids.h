// Which process each connection on the accessibility bus belongs to, asked
// of the bus daemon once per connection (a connection keeps its process
// for its whole life), kept in the bus layer's record of the connection
// (atspi_bus_connections.h). The bus reports an unanswering connection to the
// core's record (access/unanswering.h) by this pid. Internal to the Linux
// backend.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "access/platform.h"
#include "bus/atspi_bus.h"

namespace hitname::linux_backend {

// The processes behind connections not yet known, asked in one wait.
void learnPids(const std::vector<std::string>& connections, int timeout);
// The process behind a connection, when it has been learnt; asks nothing.
std::optional<Pid> knownPidOf(const std::string& bus);
// The process behind an object's connection, learnt first when not known.
std::optional<Pid> pidOf(const ObjectRef& object, int timeout);

}  // namespace hitname::linux_backend
