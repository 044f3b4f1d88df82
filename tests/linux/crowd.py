"""A crowd of applications on the accessibility bus: N connections of this
one process, each registered with the registry as an application (none of
them answers anything about itself).

Run with Debian's /usr/bin/python3 (GObject introspection):
  crowd.py N
Writes {"ready": N} once all are registered, then waits until ended."""

import json
import resource
import subprocess
import sys

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ROOT = "/org/a11y/atspi/accessible/root"
count = int(sys.argv[1])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, count + 256)), hard))
address = subprocess.run(
    ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
     "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=10).stdout.strip()
flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
connections = []
for _ in range(count):
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    bus.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                  GLib.Variant("((so))", ((bus.get_unique_name(), ROOT),)),
                  GLib.VariantType.new("((so))"), Gio.DBusCallFlags.NONE, 10000, None)
    connections.append(bus)
sys.stdout.write(json.dumps({"ready": len(connections)}) + "\n")
sys.stdout.flush()
GLib.MainLoop().run()
