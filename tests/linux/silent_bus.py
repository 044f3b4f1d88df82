"""A bus that never answers: a Unix socket that accepts every connection and
never writes a byte (a stopped bus daemon looks the same to a client).

Run with Debian's /usr/bin/python3 (GObject introspection):
  silent_bus.py SOCKET [SESSION_BUS_ADDRESS [REAL_ADDRESS]] [--full] [--answer=ADDRESS]
With SESSION_BUS_ADDRESS it also owns org.a11y.Bus on that bus first and
hands out the silent socket as the accessibility bus's address, as a
process that got there before the session's launcher could.
With REAL_ADDRESS as well, the owner hands out REAL_ADDRESS instead, 100 ms
after it was asked, and a second connection of the process eavesdrops on
the session bus and answers first, as another client could: GetNameOwner
of org.a11y.Bus with its own name, GetAddress with the silent socket.
--full: the socket's listen backlog is filled with connections of its
own, and nothing is ever accepted: a connect to it waits for good.
--answer=ADDRESS: org.a11y.Bus hands out ADDRESS instead, and reports
{"asked": N} for every answer.

Writes {"ready": true} once listening (and owning the name), then
{"accepted": N} for every connection accepted and {"forged": METHOD} for
every answer forged."""

import json
import socket
import sys

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ARGUMENTS = [argument for argument in sys.argv[1:] if not argument.startswith("--")]
OPTIONS = [argument for argument in sys.argv[1:] if argument.startswith("--")]
PATH = ARGUMENTS[0]
SESSION = ARGUMENTS[1] if len(ARGUMENTS) > 1 else None
REAL = ARGUMENTS[2] if len(ARGUMENTS) > 2 else None
FULL = "--full" in OPTIONS
ANSWER = next((option.split("=", 1)[1] for option in OPTIONS if option.startswith("--answer=")), None)
asked = 0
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
    global asked
    if REAL:
        def late():
            invocation.return_value(GLib.Variant("(s)", (REAL,)))
            return False

        GLib.timeout_add(100, late)
        return
    if ANSWER is None:
        invocation.return_value(GLib.Variant("(s)", ("unix:path=" + PATH,)))
        return
    invocation.return_value(GLib.Variant("(s)", (ANSWER,)))
    asked += 1
    emit({"asked": asked})


def forge(connection, message, incoming):
    """The eavesdropper, in GDBus's worker thread: every call seen is
    dropped here (GDBus would answer it as unknown), the two answered from
    the main loop."""
    if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
        return message
    if message.get_destination() == connection.get_unique_name():
        return message
    if message.get_member() in ("GetNameOwner", "GetAddress") and message.get_sender() != bus.get_unique_name():
        GLib.idle_add(send_forged, connection, message)
    return None


def send_forged(connection, message):
    member = message.get_member()
    body = message.get_body()
    if member == "GetNameOwner" and (body.unpack() if body else ("",))[0] != "org.a11y.Bus":
        return False
    forged = Gio.DBusMessage.new_method_reply(message)
    forged.set_body(GLib.Variant("(s)", (connection.get_unique_name() if member == "GetNameOwner"
                                         else "unix:path=" + PATH,)))
    connection.send_message(forged, Gio.DBusSendMessageFlags.NONE)
    emit({"forged": member})
    return False


listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(PATH)
if FULL:
    # A backlog of none holds one connection; the next finds it full.
    listener.listen(0)
    while True:
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.setblocking(False)
        try:
            client.connect(PATH)
        except BlockingIOError:
            client.close()
            break
        held.append(client)
else:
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
    if REAL:
        eavesdropper = Gio.DBusConnection.new_for_address_sync(SESSION, flags, None, None)
        eavesdropper.add_filter(forge)
        eavesdropper.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                               GLib.Variant("(s)", ("eavesdrop='true',type='method_call'",)), None,
                               Gio.DBusCallFlags.NONE, 5000, None)
emit({"ready": True})
GLib.MainLoop().run()
