// Between libdbus's messages and GLib's variants: a call's parameters
// written into a message, an answer read into a variant of the type the
// caller expects. Internal to the Linux backend (atspi_bus.cpp).
#pragma once

#include <dbus/dbus.h>
#include <gio/gio.h>

#include <string>

#include "atspi_bus.h"

namespace hitname::linux_backend {

// Appends a call's parameters: a tuple of the types the calls here use
// (integers, booleans, strings, and arrays, structures and dictionary
// entries of them). False when one of another type is met.
bool appendParameters(DBusMessage* message, GVariant* parameters);

// An answer's body as a tuple when it has the expected type, else the
// error: the D-Bus error it is (mapped to GDBus's codes for the standard
// ones), or a wrong type.
void decode(DBusMessage* answer, const std::string& replyType, Reply& reply);

}  // namespace hitname::linux_backend
