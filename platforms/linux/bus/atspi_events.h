// The applications' events that tell what changed in their trees
// (object:property-change, object:children-changed, object:state-changed,
// window:*), which let what was learnt about their objects be kept from one
// request to the next (atspi_objects.h). Not object:bounds-changed: an idle
// GTK application sends about 180 a second, and extents are asked afresh by
// every descent anyway.
//
// Events travel over the bus only (a bridge sends them on its bus
// connection, never on its own socket), while calls may go to the
// application's own socket: an event may arrive after answers the
// application wrote later. So the application is pinged over the bus
// (org.freedesktop.DBus.Peer.Ping) by a message sent after the request
// began: the application writes its answer after every event it sent
// before, the bus daemon relays both in the order read, and our connection
// is read in order, so once the answer is in, every event the application
// sent before the request is applied. What is kept is used only once that
// answer is in, or, in the point query's first pass, before it and checked
// after it (atspi_kept.h). The ping to the application of the last request
// is sent as the request starts. Internal to the Linux backend, under its
// lock.
#pragma once

#include <dbus/dbus.h>

#include <string>

#include "bus/atspi_bus.h"

namespace hitname::linux_backend {

// Tells the registry which events we listen to (toolkits' bridges send only
// what someone listens to) and asks the bus daemon to relay them: on every
// new connection of our own, nothing awaited.
void subscribeEvents(DBusConnection* bus);

// Takes an event or a ping's answer that reached our bus connection; false
// for any other message.
bool takeEventMessage(DBusMessage* message);

// At the start of a request: pings the application of the last request.
void beginEventRequest(DBusConnection* bus);

// Sends a ping to the application's connection unless one was sent in
// this request.
void sendPingOnce(DBusConnection* bus, const std::string& application);

// Waits, within `timeout`, for a ping to the application's connection sent
// in this request (sending one when none was); false when no answer came.
bool awaitPing(DBusConnection* bus, const std::string& application, int timeout);

// Whether a ping of this request still awaits its answer: a batch's wait
// reads the bus meanwhile, so that the answer is in when awaited.
bool pingUnanswered();

// Forgets pings awaited (our connection was replaced).
void forgetPings();

// The kinds of event: object:state-changed, object:children-changed (with
// the child added or removed, where named), any other object event (a
// property changed), and window:*.
enum class Change { state, children, property, window };

// What an event tells is handed up to the cache, which defines this
// (cache/atspi_objects.cpp): the bus layer includes nothing above it. What
// each kind takes away is one function of cache/atspi_kept.h.
void objectChanged(Change change, const ObjectRef& object, const ObjectRef& child);

}  // namespace hitname::linux_backend
