// D-Bus connections to a Unix socket, connected within a deadline.
// libdbus connects with a blocking connect(2) and no bound, and a Unix
// socket's connect blocks for as long as the listener's backlog stays full;
// it offers no way to take a socket connected elsewhere either. So the
// helper connects itself (bounded by SO_SNDTIMEO, which bounds that wait)
// and then lets libdbus connect to a listener of its own, made afresh for
// this one connection where no other user or sandbox can reach it, whose
// empty backlog lets that connect return at once. Before anything is
// written, the helper's socket takes the place of libdbus's: dup3 onto the
// same descriptor, non-blocking as libdbus sets its own. Opening a
// connection does no I/O in libdbus: authentication starts with the first
// dbus_connection_read_write. Internal to the Linux backend.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <optional>

#include "access/element.h"
#include "bus/dbus_address.h"

namespace hitname::linux_backend {

// A private connection to the socket, not yet authenticated (the caller
// reads it until it is, within its own deadline), connected by `deadline`
// and, when `owner` is given, to a socket of that process (the kernel's
// SO_PEERCRED), told before a byte is sent. Else null. It never ends the
// process when it is lost.
DBusConnection* openConnection(const SocketAddress& socket, std::chrono::steady_clock::time_point deadline,
                               std::optional<Pid> owner = std::nullopt);

}  // namespace hitname::linux_backend
