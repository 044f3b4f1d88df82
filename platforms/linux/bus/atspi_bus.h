// Layer bus/, the D-Bus client: the connection to the accessibility bus
// (atspi_bus.cpp) and to applications' own sockets (atspi_peer,
// dbus_address, dbus_connect), batches of calls and their answers
// (atspi_batch.cpp, atspi_answers, atspi_variants), whose answers are
// taken (atspi_owners), connections' processes (atspi_pids), what it
// keeps per connection (atspi_bus_connections), and what arrives unasked:
// events and the pings that order them (atspi_events).
// It knows nothing of what a request makes of the answers and includes
// nothing of the other layers; the one thing it hands up, an event's
// change, goes to a function the cache defines (bus/atspi_events.h).
//
// The connection to the accessibility bus, spoken to directly over
// D-Bus (atspi_bus.cpp): connecting, what arrives between requests, the
// applications that leave, and whether one is unanswering in this
// request. The calls themselves travel in batches (bus/atspi_batch.h).
// Internal to the Linux backend; everything here runs under the backend's
// one lock.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hitname::linux_backend {

// An object on the accessibility bus: the unique name of its application's
// connection and its path there.
struct ObjectRef {
  std::string bus;
  std::string path;
  bool operator==(const ObjectRef&) const = default;
  explicit operator bool() const { return !bus.empty() && !path.empty(); }
};

struct ObjectRefHash {
  std::size_t operator()(const ObjectRef& object) const {
    return std::hash<std::string>{}(object.bus) * 31 + std::hash<std::string>{}(object.path);
  }
};

inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";
inline constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
inline constexpr const char* kBusDaemonName = "org.freedesktop.DBus";

// The registry's root object, whose children are the applications.
ObjectRef desktopObject();
// An application's root object.
bool isApplicationObject(const ObjectRef& object);

// How long connecting may take in all: reaching the session bus, asking it
// for the accessibility bus's address, and registering there. A bus that
// accepts the connection and never answers costs this once; the next
// attempt is made a second later at the earliest.
inline constexpr int kConnectWaitMilliseconds = 500;

// Connects to the accessibility bus when not connected yet (or when the
// connection was lost). False when no bus can be reached.
bool ensureBus();

// Starts a new request (platform::beginRequest). What arrived unasked
// since the last request is read (the applications' events applied,
// atspi_events.h, the rest dropped); a connection flooded with more than a
// short read can take is replaced by a new one.
void beginBusRequest();

// The unique names of the applications' connections that have left the
// bus since the last call, so that what is kept about them can be
// forgotten; `everything` when all of it is to be forgotten (the bus or
// our own connection was replaced, or too many left to list).
std::vector<std::string> takeGoneConnections(bool& everything);

// Whether the application behind the connection is unanswering in this
// request (access/unanswering.h); for a connection whose process is not
// known, whether the request has used up its budget.
bool isUnanswering(const std::string& bus);
inline bool isUnanswering(const ObjectRef& object) { return isUnanswering(object.bus); }

// The helper's own connection to the accessibility bus, or none.
DBusConnection* busConnection();

// Whole milliseconds until the deadline, rounded up, within 0 to 600,000.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace hitname::linux_backend
