// Applications spoken to on their own sockets. A toolkit's AT-SPI bridge
// may listen on a socket of its own and name it in
// org.a11y.atspi.Application.GetApplicationBusAddress (GTK 3's ATK bridge
// does, and so do Gecko and Chromium through it). Calls sent there skip the
// bus daemon, which otherwise reads and relays every message and answer.
// Objects keep their identity on the bus (their application's unique name
// there): the peer connection is only the route. The bus stays the route
// for applications that offer no socket, whose socket cannot be reached or
// does not belong to their process, and for one whose peer connection was
// lost or flooded. The socket is kept in the bus layer's record of the
// connection (atspi_bus_connections.h) and closed when it goes. Internal to the Linux backend; runs under its one lock.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "access/platform.h"
#include "bus/atspi_batch.h"

namespace hitname::linux_backend {

// The connection to send calls for an application's connection on: its own
// socket when one is open, else null (the bus).
DBusConnection* peerOf(const std::string& bus);

// Queues the question for the application's own address, once per
// connection; none when asked before.
std::optional<std::size_t> queuePeerAddress(Batch& batch, const ObjectRef& application, int timeout);
// Opens the application's own socket from the answer, when it names a local
// one that answers within `timeout` and belongs to process `pid` (when
// known). Otherwise the bus stays its route.
void takePeerAddress(const Batch& batch, std::size_t call, const ObjectRef& application, std::optional<Pid> pid,
                     int timeout);

// The peer connection was lost: from now on the application is asked over
// the bus.
void peerLost(const std::string& bus);

// At the start of a request: what peers sent unasked is read and dropped
// until `deadline`; a peer connection that still holds more, or that was
// closed, is given up for the bus.
void drainPeers(std::chrono::steady_clock::time_point deadline);

}  // namespace hitname::linux_backend
