// A call's parameters built as a GLib variant (a Collection rule, whose
// arrays and structures Arguments does not hold), written into libdbus's
// message. Internal to the Linux backend (atspi_batch.cpp).
#pragma once

#include <dbus/dbus.h>
#include <gio/gio.h>

namespace hitname::linux_backend {

// Appends a call's parameters: a tuple of the types the calls here use
// (integers, booleans, strings, and arrays, structures and dictionary
// entries of them). False when one of another type is met.
bool appendParameters(DBusMessage* message, GVariant* parameters);

}  // namespace hitname::linux_backend
