"""An application that answers AT-SPI's D-Bus interfaces itself, the way a
toolkit's bridge does, with a plain X11 window (GTK, its own accessibility
off) at 100,100, 400x300, holding one button at 150,150, 100x40.

Run with Debian's /usr/bin/python3 (GObject introspection):
  fake_app.py MODE [X Y]
MODE:
  plain     answers as GTK 3's bridge would
  qt        names its toolkit "Qt": the helper must not ask it GetAll
  hostile   answers every call with a body of another type than AT-SPI's
  frozen    answers nothing until 3 s have passed
  slow      answers every call 40 ms after it arrived, one at a time
  hidden    lists 100 hidden top-level objects before its window's
  big-name  has an application name of 3 MB, and leaves the bus and joins
            it again on a new connection for every line read on standard
            input
  flood     floods the first connection that calls it with unsolicited
            method calls of 1 MB each (500 of them), sent on a connection of
            its own
X Y: where the window is placed (100 100 unless given).

Its program name is "hitname-fake" (WM_CLASS hitname-fake, Hitname-fake).
Writes one JSON line per event to standard output: {"ready": [x, y, w, h]}
for the window as the X server placed it (again after each rejoin), then
{"call": METHOD, "at": T, "pending": N} for every call received (N: calls
received and not yet answered, this one included), and {"flooded": N}
when a flood has been sent."""

import json
import os
import subprocess
import sys
import threading
import time

# GTK's own accessibility stays off: the objects below are the only ones.
os.environ["NO_AT_BRIDGE"] = "1"
os.environ["GTK_A11Y"] = "none"

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

GLib.set_prgname("hitname-fake")  # before GTK starts: its WM_CLASS
from gi.repository import Gio, Gtk  # noqa: E402

MODE = sys.argv[1]
PLACE = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (100, 100)
ROOT = "/org/a11y/atspi/accessible/root"
FRAME = "/org/a11y/atspi/accessible/1"
BUTTON = "/org/a11y/atspi/accessible/2"
NULL = "/org/a11y/atspi/null"
# "hidden": top-level objects that are not showing, listed before the window.
HIDDEN = ["/org/a11y/atspi/accessible/hidden%d" % i for i in range(100 if MODE == "hidden" else 0)]
ROLES = {ROOT: 75, FRAME: 23, BUTTON: 43}  # application, frame, push button
ROLES.update({path: 23 for path in HIDDEN})
NAMES = {ROOT: "Fake", FRAME: "Fake Window", BUTTON: "Press me"}
NAMES.update({path: "Hidden" for path in HIDDEN})
if MODE == "big-name":
    NAMES[ROOT] = "Big " + "n" * (3 << 20)
CHILDREN = {ROOT: HIDDEN + [FRAME], FRAME: [BUTTON], BUTTON: []}
CHILDREN.update({path: [] for path in HIDDEN})
PARENTS = {ROOT: NULL, FRAME: ROOT, BUTTON: FRAME}
PARENTS.update({path: ROOT for path in HIDDEN})
STATE_SHOWING, STATE_VISIBLE, STATE_ENABLED = 25, 30, 8
FLOOD_MESSAGES, FLOOD_BYTES = 500, 1 << 20

# The interfaces as a bridge declares them; "hostile" declares every answer
# with another type, so that GDBus sends it as declared.
TYPES = {
    "GetRole": "u", "GetState": "au", "GetAttributes": "a{ss}", "GetRelationSet": "a(ua(so))",
    "GetChildren": "a(so)", "GetChildAtIndex": "(so)", "GetLocalizedRoleName": "s",
    "GetExtents": "(iiii)", "GetAccessibleAtPoint": "(so)", "GetInterfaces": "as",
}
HOSTILE = {
    "GetRole": "s", "GetState": "as", "GetAttributes": "a{si}", "GetRelationSet": "a(sa(so))",
    "GetChildren": "a(ss)", "GetChildAtIndex": "(ss)", "GetLocalizedRoleName": "u",
    "GetExtents": "(iii)", "GetAccessibleAtPoint": "(ss)", "GetInterfaces": "s",
}


def xml():
    types = HOSTILE if MODE == "hostile" else TYPES
    prop = lambda name, kind: '<property name="%s" type="%s" access="read"/>' % (name, kind)
    method = lambda name, args="": '<method name="%s">%s<arg direction="out" type="%s"/></method>' % (
        name, args, types[name])
    name_type = "u" if MODE == "hostile" else "s"
    parent_type = "s" if MODE == "hostile" else "(so)"
    return """<node>
<interface name="org.a11y.atspi.Accessible">%s%s%s%s%s%s%s%s%s%s%s%s</interface>
<interface name="org.a11y.atspi.Component">%s%s</interface>
<interface name="org.a11y.atspi.Application">%s%s</interface>
</node>""" % (
        prop("Name", name_type), prop("Description", "s"), prop("Parent", parent_type), prop("ChildCount", "i"),
        method("GetRole"), method("GetState"), method("GetAttributes"), method("GetRelationSet"),
        method("GetChildren"), method("GetChildAtIndex", '<arg direction="in" type="i"/>'),
        method("GetLocalizedRoleName"), method("GetInterfaces"),
        method("GetExtents", '<arg direction="in" type="u"/>'),
        method("GetAccessibleAtPoint", '<arg direction="in" type="i"/><arg direction="in" type="i"/>'
                                       '<arg direction="in" type="u"/>'),
        prop("ToolkitName", "s"), prop("Version", "s"))


EMITTING = threading.Lock()  # the flood reports from a thread of its own


def emit(event):
    with EMITTING:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def connect(address):
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
             Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def flood(address, target):
    """Unsolicited calls to `target`, each written out before the next."""
    bus = connect(address)
    body = GLib.Variant("(ay)", (b"x" * FLOOD_BYTES,))
    sent = 0
    for _ in range(FLOOD_MESSAGES):
        message = Gio.DBusMessage.new_method_call(target, "/", "org.example.Flood", "Flood")
        message.set_body(body)
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        try:
            bus.send_message(message, Gio.DBusSendMessageFlags.NONE)
            bus.flush_sync(None)
        except GLib.Error:
            break
        sent += 1
    emit({"flooded": sent})


class Fake:
    def __init__(self):
        self.window = Gtk.Window(title="Fake Window")
        self.window.set_default_size(400, 300)
        self.window.move(*PLACE)
        self.window.show_all()
        self.rect = None
        self.pending = 0
        self.queue = []  # "slow": calls answered one at a time, in order
        self.flooded = set()
        self.address = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=10).stdout.strip()
        self.join()
        GLib.timeout_add(300, self.register)
        if MODE == "big-name":
            GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.rejoin)

    def join(self):
        self.bus = connect(self.address)
        info = Gio.DBusNodeInfo.new_for_xml(xml())
        for path in [ROOT, FRAME, BUTTON] + HIDDEN:
            for interface in info.interfaces:
                if interface.name == "org.a11y.atspi.Application" and path != ROOT:
                    continue
                self.bus.register_object(path, interface, self.call, self.get_property, None)

    # "big-name": a line on standard input: leave the bus and join it again.
    def rejoin(self, fd, condition):
        if not os.read(fd, 4096):
            Gtk.main_quit()
            return False
        self.bus.close_sync(None)
        self.join()
        self.register()
        return True

    # Where the window manager put the window: the frame's extents follow it.
    def place(self):
        origin = self.window.get_window().get_origin()
        width, height = self.window.get_size()
        self.rect = [origin[1], origin[2], width, height]

    def button_rect(self):
        x, y, _, _ = self.rect
        return [x + 50, y + 50, 100, 40]

    def register(self):
        self.place()
        self.bus.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                           GLib.Variant("((so))", ((self.bus.get_unique_name(), ROOT),)),
                           GLib.VariantType.new("((so))"), Gio.DBusCallFlags.NONE, 5000, None)
        emit({"ready": self.rect})
        return False

    def ref(self, path):
        return (self.bus.get_unique_name(), path)

    def answer(self, path, method, parameters):
        hostile = MODE == "hostile"
        if method == "GetRole":
            return GLib.Variant("(s)" if hostile else "(u)", ("x" if hostile else ROLES[path],))
        if method == "GetState":
            if hostile:
                return GLib.Variant("(as)", (["showing"],))
            bits = 0 if path in HIDDEN else (1 << STATE_SHOWING) | (1 << STATE_VISIBLE) | (1 << STATE_ENABLED)
            return GLib.Variant("(au)", ([bits, 0],))
        if method == "GetAttributes":
            return GLib.Variant("(a{si})", ({"toolkit": 1},)) if hostile else GLib.Variant("(a{ss})", ({},))
        if method == "GetRelationSet":
            return GLib.Variant("(a(sa(so)))", ([],)) if hostile else GLib.Variant("(a(ua(so)))", ([],))
        if method == "GetInterfaces":
            if hostile:
                return GLib.Variant("(s)", ("all",))
            interfaces = ["org.a11y.atspi.Accessible", "org.a11y.atspi.Component"]
            return GLib.Variant("(as)", (interfaces + (["org.a11y.atspi.Application"] if path == ROOT else []),))
        if method == "GetLocalizedRoleName":
            return GLib.Variant("(u)", (7,)) if hostile else GLib.Variant("(s)", ("push button",))
        children = CHILDREN[path]
        if method == "GetChildren":
            if hostile:
                return GLib.Variant("(a(ss))", ([("a", "b")],))
            return GLib.Variant("(a(so))", ([self.ref(child) for child in children],))
        if method == "GetChildAtIndex":
            index = parameters[0]
            child = children[index] if 0 <= index < len(children) else NULL
            return GLib.Variant("((ss))" if hostile else "((so))", (self.ref(child),))
        if method == "GetExtents":
            rect = {FRAME: self.rect, BUTTON: self.button_rect()}.get(path, [0, 0, 0, 0])
            return GLib.Variant("((iii))", (tuple(rect[:3]),)) if hostile else GLib.Variant("((iiii))", (tuple(rect),))
        if method == "GetAccessibleAtPoint":
            x, y, _ = parameters
            bx, by, bw, bh = self.button_rect()
            inside = path == FRAME and bx <= x < bx + bw and by <= y < by + bh
            return GLib.Variant("((ss))" if hostile else "((so))", (self.ref(BUTTON if inside else NULL),))
        return None

    def call(self, connection, sender, path, interface, method, parameters, invocation):
        if MODE == "flood" and not self.flooded:
            self.flooded.add(sender)
            threading.Thread(target=flood, args=(self.address, sender), daemon=True).start()
        self.pending += 1
        emit({"call": method, "at": time.monotonic(), "pending": self.pending})
        reply = self.answer(path, method, parameters.unpack())

        def send():
            self.pending -= 1
            if reply is None:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            else:
                invocation.return_value(reply)
            return False

        if MODE == "frozen":
            GLib.timeout_add(3000, send)
        elif MODE == "slow":
            self.queue.append(send)
            if len(self.queue) == 1:
                GLib.timeout_add(40, self.next)
        else:
            send()

    def next(self):
        self.queue.pop(0)()
        if self.queue:
            GLib.timeout_add(40, self.next)
        return False

    def get_property(self, connection, sender, path, interface, name):
        hostile = MODE == "hostile"
        if name == "Name":
            return GLib.Variant("u", 7) if hostile else GLib.Variant("s", NAMES[path])
        if name == "Description":
            return GLib.Variant("s", "")
        if name == "Parent":
            parent = PARENTS[path]
            return GLib.Variant("s", "nowhere") if hostile else GLib.Variant("(so)", self.ref(parent))
        if name == "ChildCount":
            return GLib.Variant("i", len(CHILDREN[path]))
        if name == "ToolkitName":
            return GLib.Variant("s", "Qt" if MODE == "qt" else "GAIL")
        if name == "Version":
            return GLib.Variant("s", "3.24")
        return None


if __name__ == "__main__":
    fake = Fake()
    Gtk.main()
