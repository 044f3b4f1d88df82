// The accessibility bus; atspi_bus.h. The connection to it, what arrives
// between requests, and the applications that leave it; the calls
// themselves travel in batches (atspi_batch.cpp).
#include "bus/atspi_bus.h"
#include "bus/atspi_batch.h"
#include "bus/atspi_events.h"
#include "bus/atspi_owners.h"

#include "access/application_call.h"
#include "bus/atspi_peer.h"
#include "bus/atspi_pids.h"
#include "bus/dbus_address.h"
#include "bus/dbus_connect.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

DBusConnection* connection = nullptr;

// After a failed attempt to reach the bus, the next one is made only after
// this long, so that a desktop without accessibility costs no more than
// one attempt a second.
constexpr auto kReconnectDelay = std::chrono::milliseconds(1000);
Clock::time_point lastAttempt;
bool attempted = false;

// Connections of applications that left the bus since the last request
// (NameOwnerChanged), and whether everything known about connections is to
// be forgotten (our own connection was replaced: what it was told is lost).
std::vector<std::string> goneConnections;
bool allConnectionsGone = false;
// Bounds of what leaves are noted between two requests; beyond it
// everything is forgotten.
constexpr std::size_t kMaxGoneConnections = 4096;
// What libdbus may hold read but not yet dispatched. Everything is
// dispatched as soon as it is read, so only one large answer comes near it.
constexpr long kMaxReceivedBytes = 32L * 1024 * 1024;
// Whatever arrives between requests is unsolicited (answers arrive only
// while a request waits for them): at the start of a request it is read
// (the applications' events applied, the rest dropped) for at most this
// long; a connection that still has more has
// been flooded and is replaced, which makes the bus daemon drop all it
// still holds for it.
constexpr auto kDrainBudget = std::chrono::milliseconds(20);

Clock::time_point after(std::chrono::milliseconds wait) { return Clock::now() + wait; }

// The session bus's socket: the first Unix socket DBUS_SESSION_BUS_ADDRESS
// lists when it is set, else the well-known per-user socket. Never
// anything that would start a bus or a program, or reach another host:
// the helper starts no processes.
std::optional<SocketAddress> sessionBus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return firstSocketAddress(address);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    SocketAddress socket{false, std::string(runtime) + "/bus", {}};
    if (socket.name.size() <= kMaxSocketName && access(socket.name.c_str(), F_OK) == 0) return socket;
  }
  return std::nullopt;
}

void disconnect(DBusConnection* bus) {
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

// One call's answer by the deadline, else none; the connection is read
// meanwhile (authentication included, which libdbus otherwise waits for
// without a bound). Only the callee's answer is taken (atspi_owners.h): for
// a call to a well-known name, its owner is asked of the bus daemon just
// ahead of the call, in the same wait. Whatever else arrives is dropped.
DBusMessage* answerBy(DBusConnection* bus, DBusMessage* call, Clock::time_point deadline) {
  const char* destination = dbus_message_get_destination(call);
  if (!destination) return nullptr;
  std::string callee = destination;
  dbus_uint32_t ownerAsked = 0, serial = 0;
  if (!answersAsItself(callee)) {
    callee.clear();  // until the bus daemon names the owner
    DBusMessage* ask =
        dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
    const bool sent = ask && dbus_message_append_args(ask, DBUS_TYPE_STRING, &destination, DBUS_TYPE_INVALID) &&
                      dbus_connection_send(bus, ask, &ownerAsked);
    if (ask) dbus_message_unref(ask);
    if (!sent) return nullptr;
  }
  if (!dbus_connection_send(bus, call, &serial)) return nullptr;
  DBusMessage* answer = nullptr;
  while (!answer) {
    DBusMessage* message = dbus_connection_pop_message(bus);
    if (!message) {
      const int left = millisecondsUntil(deadline);
      if (left <= 0 || !dbus_connection_read_write(bus, left)) break;
      continue;
    }
    const int type = dbus_message_get_type(message);
    const bool isAnswer = type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR;
    const dbus_uint32_t replyTo = isAnswer ? dbus_message_get_reply_serial(message) : 0;
    if (replyTo == 0) {
      // not an answer
    } else if (replyTo == ownerAsked && isCalleesAnswer(message, kBusDaemonName)) {
      ownerAsked = 0;
      const char* owner = nullptr;
      if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
          dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) && owner &&
          owner[0] == ':')
        callee = owner;
    } else if (replyTo == serial && isCalleesAnswer(message, callee)) {
      answer = dbus_message_ref(message);
    }
    dbus_message_unref(message);
  }
  if (answer && dbus_message_get_type(answer) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    dbus_message_unref(answer);
    answer = nullptr;
  }
  return answer;
}

// The one string an answer carries, else nothing.
std::string stringOf(DBusMessage* answer) {
  const char* text = nullptr;
  if (!answer || !dbus_message_get_args(answer, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) || !text)
    return {};
  return text;
}

// A private connection to a message bus, registered on it (Hello) by the
// deadline: a bus that accepts the connection and never answers costs no
// more than that, and one whose backlog is full no more either.
DBusConnection* connectTo(const SocketAddress& socket, Clock::time_point deadline) {
  DBusConnection* bus = openConnection(socket, deadline);
  if (!bus) return nullptr;
  DBusMessage* hello =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  DBusMessage* answer = hello ? answerBy(bus, hello, deadline) : nullptr;
  const std::string name = stringOf(answer);
  if (answer) dbus_message_unref(answer);
  if (hello) dbus_message_unref(hello);
  if (name.empty() || !dbus_bus_set_unique_name(bus, name.c_str())) {
    disconnect(bus);
    return nullptr;
  }
  return bus;
}

// Everything that reaches the connection other than the answers to its
// calls (the batch's filter, ahead of this one, takes those). The
// helper owns no object: method calls are dropped unanswered, which costs
// nothing but reading them; so are signals, but for the applications'
// events (atspi_events.h) and the bus daemon's word that a connection has
// left or that a followed name changed owners (atspi_owners.h), whose
// answers on the owners are taken here too.
DBusHandlerResult incoming(DBusConnection*, DBusMessage* message, void*) {
  if (takeOwnerAnswer(message) || takeEventMessage(message)) return DBUS_HANDLER_RESULT_HANDLED;
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
      dbus_message_has_sender(message, DBUS_SERVICE_DBUS)) {
    const char *name = nullptr, *before = nullptr, *now = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                              DBUS_TYPE_STRING, &now, DBUS_TYPE_INVALID)) {
      ownerChanged(name, now);
      if (name && name[0] == ':' && now && !*now) {
        if (goneConnections.size() < kMaxGoneConnections) goneConnections.emplace_back(name);
        else allConnectionsGone = true;
      }
    }
  }
  return DBUS_HANDLER_RESULT_HANDLED;
}

// What the helper's connection needs beyond registration: the batch's
// answers, the filter above, the bus daemon's word on connections that
// leave (asked without waiting for its answer), and the bound on what is
// held read.
void prepare(DBusConnection* bus) {
  forgetOwners();
  watchAnswers(bus);
  dbus_connection_add_filter(bus, incoming, nullptr, nullptr);
  dbus_bus_add_match(bus,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg2=''",
                     nullptr);
  subscribeEvents(bus);
  dbus_connection_set_max_received_size(bus, kMaxReceivedBytes);
}

// Bytes waiting on the connection's socket.
int bytesWaiting(DBusConnection* bus) {
  int fd = -1;
  int waiting = 0;
  if (!dbus_connection_get_unix_fd(bus, &fd) || ioctl(fd, FIONREAD, &waiting) != 0) return 0;
  return waiting;
}

// The accessibility bus's socket: the first Unix socket AT_SPI_BUS_ADDRESS
// lists when it is set, else the one socket the session's accessibility
// bus launcher names, exactly as parseSocketAddress accepts it: whoever
// owns org.a11y.Bus answers, and that need not be the launcher.
std::optional<SocketAddress> accessibilityBus(Clock::time_point deadline) {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address)
    return firstSocketAddress(address);
  const std::optional<SocketAddress> session = sessionBus();
  if (!session) return std::nullopt;
  DBusConnection* bus = connectTo(*session, deadline);
  if (!bus) return std::nullopt;
  std::string address;
  DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  if (call) {
    dbus_message_set_auto_start(call, FALSE);
    DBusMessage* answer = answerBy(bus, call, deadline);
    address = stringOf(answer);
    if (answer) dbus_message_unref(answer);
    dbus_message_unref(call);
  }
  disconnect(bus);
  return parseSocketAddress(address);
}

}  // namespace

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 600000));
}

DBusConnection* busConnection() { return connection; }

ObjectRef desktopObject() { return {kRegistryName, kRootPath}; }

bool isApplicationObject(const ObjectRef& object) { return object.path == kRootPath; }

bool ensureBus() {
  if (connection && dbus_connection_get_is_connected(connection)) return true;
  if (connection) {
    disconnect(connection);
    connection = nullptr;
    // A new bus (a restarted launcher) has new connections.
    allConnectionsGone = true;
  }
  const auto now = Clock::now();
  if (attempted && now - lastAttempt < kReconnectDelay) return false;
  attempted = true;
  lastAttempt = now;
  // The session bus, the launcher's answer and the accessibility bus
  // together get the wait of one call.
  const auto deadline = after(std::chrono::milliseconds(kConnectWaitMilliseconds));
  const std::optional<SocketAddress> address = accessibilityBus(deadline);
  if (!address) return false;
  connection = connectTo(*address, deadline);
  if (connection) prepare(connection);
  return connection != nullptr;
}

void beginBusRequest() {
  const auto deadline = after(kDrainBudget);
  drainPeers(deadline);
  if (connection && bytesWaiting(connection) > 0) {
    while (Clock::now() < deadline && bytesWaiting(connection) > 0 && dbus_connection_read_write(connection, 0))
      while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
      }
    if (bytesWaiting(connection) > 0 || !dbus_connection_get_is_connected(connection)) {
      // Flooded (or gone): a connection of our own afresh, right away;
      // the events it missed make everything kept unsure.
      disconnect(connection);
      connection = nullptr;
      allConnectionsGone = true;
      attempted = false;
      ensureBus();
    }
  }
  beginEventRequest(connection);
}

std::vector<std::string> takeGoneConnections(bool& everything) {
  everything = allConnectionsGone;
  allConnectionsGone = false;
  std::vector<std::string> gone;
  gone.swap(goneConnections);
  if (everything) gone.clear();
  return gone;
}

bool isUnanswering(const std::string& bus) {
  return !mayCall(knownPidOf(bus));
}

}  // namespace hitname::linux_backend
