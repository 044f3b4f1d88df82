// Whose answers are taken on a message bus. A bus relays every client's
// messages, and the accessibility bus lets every client eavesdrop and send
// answers nobody asked for: the reply serial alone says nothing about who
// answered. An answer is taken only from the connection the call went to:
// its unique name, or the owner of the well-known name it was addressed to
// (asked of the bus daemon just ahead of the first call there, in the same
// wait, and followed by the daemon's NameOwnerChanged from then on). The
// bus daemon answers for itself as org.freedesktop.DBus, a name no client
// can send as, and errors of its own for any call it could not deliver. On
// a peer connection everything comes from the peer, whatever it says of
// itself. Internal to the Linux backend, under its one lock.
#pragma once

#include <dbus/dbus.h>

#include <string>
#include <string_view>

namespace hitname::linux_backend {

// Whether an answer on a bus (a method return or an error) came from
// `callee`, the unique name the call went to, or is the bus daemon's error
// about it. An empty callee (a well-known name with no known owner)
// accepts the daemon's errors only.
bool isCalleesAnswer(DBusMessage* answer, std::string_view callee);

// Whether the name is a unique name (":1.42") or the bus daemon's: calls to
// it are answered by that name itself.
bool answersAsItself(const std::string& name);

// The unique name that answers calls to `name` on the accessibility bus:
// the name itself (answersAsItself), a well-known name's owner as last
// heard, else empty (not known yet, or no owner).
std::string nameOwner(const std::string& name);

// Before a call to a well-known name is sent on `bus`: unless its owner is
// followed already, asks the bus daemon to tell of its changes and asks who
// owns it now, neither awaited (the daemon answers before it relays the
// call). False when the name cannot be followed (too many names are, or
// it is none): the call is not to be sent.
bool followOwner(DBusConnection* bus, const std::string& name);

// Takes the bus daemon's answer to a question of followOwner; false for
// any other message.
bool takeOwnerAnswer(DBusMessage* message);
// A name's owner changed (NameOwnerChanged, the bus daemon's own signal):
// `now` is empty when it has none.
void ownerChanged(const char* name, const char* now);

// Forgets every owner (a new connection of our own).
void forgetOwners();

}  // namespace hitname::linux_backend
