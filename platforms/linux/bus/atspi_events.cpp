// The applications' events and the pings that order them; atspi_events.h.
#include "bus/atspi_events.h"

#include <chrono>
#include <algorithm>
#include <cstring>
#include <map>

#include "bus/atspi_answers.h"
#include "bus/atspi_batch.h"
#include "bus/atspi_bus.h"
#include "bus/atspi_owners.h"

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kObjectEvents = "org.a11y.atspi.Event.Object";
constexpr const char* kWindowEvents = "org.a11y.atspi.Event.Window";

// The events listened to, as the registry names them, and the bus daemon's
// rules that relay them to us.
constexpr const char* kEventNames[] = {"object:property-change", "object:children-changed", "object:state-changed",
                                       "window:"};
constexpr const char* kMatchRules[] = {
    "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'",
    "type='signal',interface='org.a11y.atspi.Event.Window'",
};

// The pings of this request, by the application's connection.
struct Ping {
  dbus_uint32_t serial = 0;
  bool answered = false, ok = false;
};
std::map<std::string, Ping> pings;
// The application whose ping was awaited last: pinged as the next request
// starts.
std::string lastAwaited;

bool sendPing(DBusConnection* bus, const std::string& application) {
  if (!followOwner(bus, application)) return false;
  DBusMessage* ping =
      dbus_message_new_method_call(application.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping");
  if (!ping) return false;
  dbus_message_set_auto_start(ping, FALSE);
  dbus_uint32_t serial = 0;
  const bool sent = dbus_connection_send(bus, ping, &serial);
  dbus_message_unref(ping);
  if (!sent) return false;
  dbus_connection_flush(bus);
  pings[application] = Ping{serial, false, false};
  countOwnTraffic(1, 0, 0);
  return true;
}

bool takePingAnswer(DBusMessage* message) {
  const int type = dbus_message_get_type(message);
  if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) return false;
  const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
  for (auto& [application, ping] : pings) {
    if (ping.serial != serial || ping.answered) continue;
    // Any answer the application wrote orders its events before it; one
    // from the bus daemon (the application has gone) orders nothing, and
    // one from anyone else is no answer (atspi_owners.h).
    const std::string owner = nameOwner(application);
    if (!isCalleesAnswer(message, owner)) return false;
    ping.answered = true;
    const char* sender = dbus_message_get_sender(message);
    ping.ok = !owner.empty() && sender && owner == sender;
    return true;
  }
  return false;
}

// The object an event's any-data names ("(so)" in a variant after the
// detail and its two numbers), else none.
ObjectRef objectInEvent(DBusMessageIter args) {
  for (int skip = 0; skip < 3; ++skip)
    if (!dbus_message_iter_next(&args)) return {};
  DBusMessageIter content;
  if (!readVariant(&args, &content)) return {};
  return readObject(&content);
}

}  // namespace

void subscribeEvents(DBusConnection* bus) {
  for (const char* rule : kMatchRules) dbus_bus_add_match(bus, rule, nullptr);
  for (const char* event : kEventNames) {
    DBusMessage* call = dbus_message_new_method_call(kRegistryName, "/org/a11y/atspi/registry",
                                                     "org.a11y.atspi.Registry", "RegisterEvent");
    if (!call) continue;
    dbus_message_set_no_reply(call, TRUE);
    dbus_message_append_args(call, DBUS_TYPE_STRING, &event, DBUS_TYPE_INVALID);
    dbus_connection_send(bus, call, nullptr);
    dbus_message_unref(call);
  }
}

bool takeEventMessage(DBusMessage* message) {
  if (takePingAnswer(message)) return true;
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) return false;
  const char* interface = dbus_message_get_interface(message);
  const char* sender = dbus_message_get_sender(message);
  const char* path = dbus_message_get_path(message);
  if (!interface || !sender || !path || sender[0] != ':') return false;
  const bool window = std::strcmp(interface, kWindowEvents) == 0;
  if (!window && std::strcmp(interface, kObjectEvents) != 0) return false;
  const ObjectRef object{sender, path};
  if (window) {
    objectChanged(Change::window, object, {});
    return true;
  }
  const bool children = dbus_message_is_signal(message, kObjectEvents, "ChildrenChanged");
  ObjectRef child;
  DBusMessageIter args;
  if (children && dbus_message_iter_init(message, &args)) child = objectInEvent(args);
  const bool state = dbus_message_is_signal(message, kObjectEvents, "StateChanged");
  objectChanged(children ? Change::children : state ? Change::state : Change::property, object, child);
  return true;
}

void beginEventRequest(DBusConnection* bus) {
  pings.clear();
  if (!lastAwaited.empty() && bus) sendPing(bus, lastAwaited);
  lastAwaited.clear();
}

void sendPingOnce(DBusConnection* bus, const std::string& application) {
  if (bus && !pings.count(application)) sendPing(bus, application);
}

bool awaitPing(DBusConnection* bus, const std::string& application, int timeout) {
  // An application that let a call run into its timeout in this request
  // costs no second wait.
  if (!bus || isUnanswering(application)) return false;
  lastAwaited = application;
  if (!pings.count(application) && !sendPing(bus, application)) return false;
  const Ping& ping = pings[application];
  // What has arrived meanwhile (a batch sent only to applications' own
  // sockets does not read the bus) is read first: no wait where the answer
  // is in.
  if (!ping.answered && dbus_connection_read_write(bus, 0))
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
  if (ping.answered) return ping.ok;
  const auto started = Clock::now();
  const auto deadline = started + std::chrono::milliseconds(std::max(timeout, 1));
  while (!ping.answered && dbus_connection_get_is_connected(bus)) {
    const int left = millisecondsUntil(deadline);
    if (left <= 0 || !dbus_connection_read_write(bus, left)) break;
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
  }
  const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
  countOwnTraffic(0, 1, static_cast<std::uint64_t>(waited));
  // A ping unanswered within the timeout makes its application unanswering
  // for the rest of the request, as a call would.
  reportOwnWait(application, waited, !ping.answered && dbus_connection_get_is_connected(bus));
  return ping.answered && ping.ok;
}

bool pingUnanswered() {
  return std::any_of(pings.begin(), pings.end(), [](const auto& ping) { return !ping.second.answered; });
}

void forgetPings() {
  pings.clear();
  lastAwaited.clear();
}

}  // namespace hitname::linux_backend
