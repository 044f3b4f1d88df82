"""A bus that never answers: a Unix socket that accepts every connection and
never writes a byte (a stopped bus daemon looks the same to a client).

Run with Debian's /usr/bin/python3 (GObject introspection):
  silent_bus.py SOCKET [SESSION_BUS_ADDRESS]
With SESSION_BUS_ADDRESS it also owns org.a11y.Bus on that bus first and
hands out the silent socket as the accessibility bus's address, as a
process that got there before the session's launcher could.

Writes {"ready": true} once listening (and owning the name), then
{"accepted": N} for every connection accepted."""

import json
import socket
import sys

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATH = sys.argv[1]
SESSION = sys.argv[2] if len(sys.argv) > 2 else None
XML = """<node><interface name="org.a11y.Bus">
<method name="GetAddress"><arg direction="out" type="s"/></method>
</interface></node>"""

held = []  # accepted connections, kept open and never answered


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def accept(fd, condition):
    connection, _ = listener.accept()
    held.append(connection)
    emit({"accepted": len(held)})
    return True


def answer(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_value(GLib.Variant("(s)", ("unix:path=" + PATH,)))


listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(PATH)
listener.listen(64)
GLib.io_add_watch(listener.fileno(), GLib.IO_IN, accept)
if SESSION:
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
             Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(SESSION, flags, None, None)
    interface = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    bus.register_object("/org/a11y/bus", interface, answer, None, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", ("org.a11y.Bus", 4)),
                          GLib.VariantType.new("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
    if reply.unpack()[0] != 1:
        sys.exit("org.a11y.Bus is owned already")
emit({"ready": True})
GLib.MainLoop().run()
