"""An application that answers AT-SPI's D-Bus interfaces itself, the way a
toolkit's bridge does, with a plain X11 window (GTK, its own accessibility
off) at 100,100, 400x300, holding one button at 150,150, 100x40.

Run with Debian's /usr/bin/python3 (GObject introspection):
  fake_app.py MODE [X Y]
MODE:
  plain     answers as GTK 3's bridge would
  qt        names its toolkit "Qt": the helper must not ask it GetAll
  hostile   answers every call with a body of another type than AT-SPI's
  unanswering  answers nothing until 3 s have passed
  slow      answers every call 40 ms after it arrived, one at a time
  hidden    lists 100 hidden top-level objects before its window's
  big-name  has an application name of 3 MB, and leaves the bus and joins
            it again on a new connection for every line read on standard
            input
  flood     floods the first connection that calls it with unsolicited
            method calls of 1 MB each (500 of them), sent on a connection of
            its own
  secrets   password fields as Qt presents them (toolkit "Qt"), beside the
            button: an editable combo box named by the password typed into
            its editor (a password text that gives no text), labelled
            "Master password"; an unlabelled password field (whose text is
            the password) inside a panel named by that password; and a
            password field that gives no text, labelled by a label inside
            it whose text is the password. SECRETS holds the three
            passwords; SECRET_POINTS where each part lies (from the window)
  late      a tree 64 levels deep below the window, down to the button's
            place, every call answered 0.3 s after it arrived
  page      a page switched on as Chromium's is (run it with Chromium's
            engine files beside the Python executable): until its
            application object is asked GetAttributes, the frame hands out
            no child but answers the point query with the button; from then
            on the button lies in a web document inside the frame
  peer      also listens on a socket of its own, named by
            GetApplicationBusAddress, and answers there too; a line on
            standard input closes that socket's connections
  dead-peer names a socket nobody listens on
  exec-peer names an address list: a socket that does not exist, then a
            program to run (touch, on a file unixexec-ran-PID in HITNAME_WORK)
  tcp-peer  names an address list: a socket that does not exist, then a
            TCP port it listens on itself, reporting {"tcp": N} for every
            connection there
  full-peer names a Unix socket whose listen backlog it has filled with
            connections of its own, none ever accepted
  regroup   the button inside a group ("First group") inside an unnamed
            panel, both skipped by the frame's point query (Chromium's
            answers the deepest object at once); a line on standard input
            moves the button into the panel's other group ("Second group")
            at the same place
  reshape   answers one level per question, as GTK 3's bridge does: the
            button inside a panel ("Inner group") inside another ("Outer
            group"); a line on standard input names the shape to take, at
            the same place: "base" (that button), "replaced" (another
            button, "Replacement", in its place), "hidden" (no button: the
            inner panel answers) or "deeper" (a button "Deeper" inside a
            panel "Wrapper" inside the inner panel). Objects taken out of
            the tree stay on the bus and answer as they did before
  rename    a line on standard input renames the button ("Renamed 1",
            "Renamed 2", ...) without a word on the bus: no event tells it
  fade      after a line on standard input, the next point query first
            makes the X window fully transparent (its opacity property,
            made sure of with the X server) and then answers: the window
            changes while a request asks it
  tardy     as plain, every call answered 50 ms after it arrived (each on
            its own: calls sent together are answered together), the
            properties' too (GDBus hands them to the fake to answer)
  forger    no window: another application that eavesdrops on the bus and
            answers the calls other connections get for the objects of
            this tree first, as the real application would but with the
            button named "Forged by another application" (object
            references name the callee); the real answers follow
  careless  no window: a client that eavesdrops on every call with libdbus
            (dbus-python) and handles none, so libdbus answers each with
            an error
X Y: where the window is placed (100 100 unless given).

Its program name is "hitname-fake" (WM_CLASS hitname-fake, Hitname-fake).
Writes one JSON line per event to standard output: {"ready": [x, y, w, h]}
for the window as the X server placed it (again after each rejoin), then
{"call": METHOD, "path": PATH, "at": T, "pending": N, "via": "bus"|"peer"}
for every call received (N: calls received and not yet answered, this one
included), {"flooded": N} when a flood has been sent, {"switched": true}
when the page was switched on, {"eavesdropping": true} once an
eavesdropper listens, {"forged": METHOD} the first time the forger answered
a call of that method, {"closed": N} when the peer connections
were closed, {"regrouped": NAME} when the button moved, {"reshaped":
SHAPE} when the tree took a new shape and {"renamed": NAME} when the button
was renamed."""

import json
import os
import socket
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
# "page": the web document the button moves into when the page is switched on.
DOC = "/org/a11y/atspi/accessible/3"
PAGE = [DOC] if MODE == "page" else []
if MODE == "page":
    ROLES[DOC], NAMES[DOC], CHILDREN[DOC], PARENTS[DOC] = 95, "Fake Page", [], FRAME  # document web
    CHILDREN[FRAME] = []
STATE_SHOWING, STATE_VISIBLE, STATE_ENABLED = 25, 30, 8
FLOOD_MESSAGES, FLOOD_BYTES = 500, 1 << 20
STATE_EDITABLE, STATE_FOCUSABLE = 7, 11
RELATION_LABELLED_BY = 2

# Objects of the "secrets" and "late" modes: where each lies in the window
# (x, y, width, height), its states beyond showing, visible and enabled,
# its labelled-by target, and the text of those with a Text interface.
OFFSETS, MORE_STATES, LABELLED_BY, TEXTS = {}, {}, {}, {}
SECRETS = {"combo": "hunter2-Cq", "panel": "hunter2-Pq", "inner": "hunter2-Iq"}
SECRET_POINTS = {"editor": (40, 35), "combo": (205, 35), "panel-field": (50, 125),
                 "field": (150, 215), "inner": (30, 210)}


def add(path, parent, role, name, offset, states=0, text=None, labelled_by=None):
    path = path_of(path)
    ROLES[path], NAMES[path], PARENTS[path], OFFSETS[path] = role, name, path_of(parent), offset
    CHILDREN[path] = []
    CHILDREN[path_of(parent)].append(path)
    MORE_STATES[path] = states
    if text is not None:
        TEXTS[path] = text
    if labelled_by:
        LABELLED_BY[path] = path_of(labelled_by)


def path_of(name):
    return name if name.startswith("/") else "/org/a11y/atspi/accessible/" + name.replace("-", "_")


EDITABLE = (1 << STATE_EDITABLE) | (1 << STATE_FOCUSABLE)
COMBO, LABEL, PANEL, PASSWORD, PUSH_BUTTON = 11, 29, 39, 40, 43
if MODE == "secrets":
    # Qt: the combo box is named by its line edit's text, the password.
    add("master", FRAME, LABEL, "Master password", (20, 0, 150, 18), text="Master password")
    add("combo", FRAME, COMBO, SECRETS["combo"], (20, 20, 200, 30), 1 << STATE_FOCUSABLE, labelled_by="master")
    add("editor", "combo", PASSWORD, "", (20, 20, 170, 30), EDITABLE, text="")
    add("panel", FRAME, PANEL, SECRETS["panel"], (20, 100, 300, 60))
    add("panel-field", "panel", PASSWORD, "", (30, 110, 200, 30), EDITABLE, text=SECRETS["panel"])
    add("field", FRAME, PASSWORD, "", (20, 200, 200, 30), EDITABLE, text="", labelled_by="inner")
    add("inner", "field", LABEL, SECRETS["inner"], (25, 205, 100, 20), text=SECRETS["inner"])
# "regroup": the panel and the two groups the button moves between.
OUTER = "/org/a11y/atspi/accessible/outer"
GROUPS = ["/org/a11y/atspi/accessible/group1", "/org/a11y/atspi/accessible/group2"]
REGROUP = [OUTER] + GROUPS if MODE == "regroup" else []
if MODE == "regroup":
    ROLES[OUTER], NAMES[OUTER], PARENTS[OUTER], CHILDREN[OUTER] = PANEL, "", FRAME, GROUPS
    for group, name in zip(GROUPS, ("First group", "Second group")):
        ROLES[group], NAMES[group], PARENTS[group], CHILDREN[group] = PANEL, name, OUTER, []
    CHILDREN[FRAME], CHILDREN[GROUPS[0]], PARENTS[BUTTON] = [OUTER], [BUTTON], GROUPS[0]
# "reshape": the panels and buttons of every shape, and the inner panel's
# children in each.
if MODE == "reshape":
    CHILDREN[FRAME].remove(BUTTON)
    add("outer", FRAME, PANEL, "Outer group", (0, 0, 400, 300))
    add("inner", "outer", PANEL, "Inner group", (20, 20, 300, 200))
    add("replacement", "inner", PUSH_BUTTON, "Replacement", (50, 50, 100, 40))
    add("wrap", "inner", PANEL, "Wrapper", (40, 40, 200, 100))
    add("deep", "wrap", PUSH_BUTTON, "Deeper", (50, 50, 100, 40))
    SHAPES = {"base": [BUTTON], "replaced": [path_of("replacement")], "hidden": [], "deeper": [path_of("wrap")]}
    CHILDREN[path_of("inner")], PARENTS[BUTTON] = SHAPES["base"], path_of("inner")
if MODE == "late":
    DEPTH, LATE_MS = 64, 300
    CHILDREN[FRAME].remove(BUTTON)  # the deep button stands in its place
    parent = FRAME
    for level in range(DEPTH):
        add("level%d" % level, parent, PANEL, "", (0, 0, 400, 300))
        parent = path_of("level%d" % level)
    add("deep-button", parent, PUSH_BUTTON, "Deep", (50, 50, 100, 40))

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
<interface name="org.a11y.atspi.Application">%s%s%s</interface>
<interface name="org.a11y.atspi.Text"><method name="GetText"><arg direction="in" type="i"/>
<arg direction="in" type="i"/><arg direction="out" type="s"/></method></interface>
</node>""" % (
        prop("Name", name_type), prop("Description", "s"), prop("Parent", parent_type), prop("ChildCount", "i"),
        method("GetRole"), method("GetState"), method("GetAttributes"), method("GetRelationSet"),
        method("GetChildren"), method("GetChildAtIndex", '<arg direction="in" type="i"/>'),
        method("GetLocalizedRoleName"), method("GetInterfaces"),
        method("GetExtents", '<arg direction="in" type="u"/>'),
        method("GetAccessibleAtPoint", '<arg direction="in" type="i"/><arg direction="in" type="i"/>'
                                       '<arg direction="in" type="u"/>'),
        prop("ToolkitName", "s"), prop("Version", "s"),
        '<method name="GetApplicationBusAddress"><arg direction="out" type="s"/></method>'
        if MODE in ("peer", "dead-peer") + ADDRESS_MODES else "")


# Modes that name a hostile address for their own socket.
ADDRESS_MODES = ("exec-peer", "tcp-peer", "full-peer")
WORK = os.environ.get("HITNAME_WORK", "/tmp")
RAN = os.path.join(WORK, "unixexec-ran-%d" % os.getpid())  # "exec-peer": never to appear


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
        self.switched = False  # "page"
        self.address = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=10).stdout.strip()
        self.peers = []
        self.server = None
        if MODE == "peer":
            self.server = Gio.DBusServer.new_sync("unix:tmpdir=%s" % os.environ.get("HITNAME_WORK", "/tmp"),
                                                  Gio.DBusServerFlags.NONE, Gio.dbus_generate_guid(), None, None)
            self.server.connect("new-connection", self.accept)
            self.server.start()
            GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.close_peers)
        if MODE in ADDRESS_MODES:
            self.hostile_address = self.listen_hostile()
        self.join()
        GLib.timeout_add(300, self.register)
        if MODE == "big-name":
            GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.rejoin)
        if MODE == "regroup":
            GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.regroup)
        if MODE == "reshape":
            GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.reshape)
        if MODE == "rename":
            GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.rename)
            self.renames = 0
        self.fade_armed = False
        if MODE == "fade":
            GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.arm_fade)

    def join(self):
        self.bus = connect(self.address)
        self.serve(self.bus)

    def serve(self, connection):
        info = Gio.DBusNodeInfo.new_for_xml(xml())
        for path in [ROOT, FRAME, BUTTON] + HIDDEN + PAGE + REGROUP + list(OFFSETS):
            for interface in info.interfaces:
                if interface.name == "org.a11y.atspi.Application" and path != ROOT:
                    continue
                if interface.name == "org.a11y.atspi.Text" and path not in TEXTS:
                    continue
                # Without a getter, GDBus hands Properties' calls to self.call.
                getter = None if MODE == "tardy" else self.get_property
                connection.register_object(path, interface, self.call, getter, None)

    # "peer": a client on the socket of our own.
    def accept(self, server, connection):
        self.peers.append(connection)
        self.serve(connection)
        return True

    def close_peers(self, fd, condition):
        if not os.read(fd, 4096):
            Gtk.main_quit()
            return False
        self.server.stop()
        for connection in self.peers:
            connection.close_sync(None)
        emit({"closed": len(self.peers)})
        self.peers = []
        return True

    # "exec-peer", "tcp-peer", "full-peer": the address to name.
    def listen_hostile(self):
        escape = Gio.dbus_address_escape_value
        missing = "unix:path=" + escape(os.path.join(WORK, "missing-%d" % os.getpid()))
        if MODE == "exec-peer":
            return missing + ";unixexec:path=/usr/bin/touch,argv1=" + escape(RAN)
        if MODE == "tcp-peer":
            self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.tcp.bind(("127.0.0.1", 0))
            self.tcp.listen(16)
            self.tcp_held = []
            GLib.io_add_watch(self.tcp.fileno(), GLib.IO_IN, self.tcp_accept)
            return missing + ";tcp:host=127.0.0.1,port=%d" % self.tcp.getsockname()[1]
        path = os.path.join(WORK, "full-%d" % os.getpid())
        self.full = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.full.bind(path)
        self.full.listen(0)  # holds one connection; the next finds it full
        self.full_held = []
        while True:
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.setblocking(False)
            try:
                client.connect(path)
            except BlockingIOError:
                client.close()
                break
            self.full_held.append(client)
        return "unix:path=" + escape(path)

    def tcp_accept(self, fd, condition):
        self.tcp_held.append(self.tcp.accept()[0])
        emit({"tcp": len(self.tcp_held)})
        return True

    # "big-name": a line on standard input: leave the bus and join it again.
    def rejoin(self, fd, condition):
        if not os.read(fd, 4096):
            Gtk.main_quit()
            return False
        self.bus.close_sync(None)
        self.join()
        self.register()
        return True

    # "regroup": a line on standard input: the button into the other group.
    def regroup(self, fd, condition):
        if not os.read(fd, 4096):
            Gtk.main_quit()
            return False
        old, new = GROUPS if PARENTS[BUTTON] == GROUPS[0] else GROUPS[::-1]
        CHILDREN[old], CHILDREN[new], PARENTS[BUTTON] = [], [BUTTON], new
        emit({"regrouped": NAMES[new]})
        return True

    # "reshape": a line on standard input names the shape to take. What
    # leaves the tree keeps its parent and children: it answers as before.
    def reshape(self, fd, condition):
        line = os.read(fd, 4096)
        if not line:
            Gtk.main_quit()
            return False
        shape = line.decode().strip()
        inner = path_of("inner")
        CHILDREN[inner] = SHAPES[shape]
        for child in SHAPES[shape]:
            PARENTS[child] = inner
        emit({"reshaped": shape})
        return True

    # "rename": a line on standard input: the button's name changes, and
    # nothing tells it.
    def rename(self, fd, condition):
        if not os.read(fd, 4096):
            Gtk.main_quit()
            return False
        self.renames += 1
        NAMES[BUTTON] = "Renamed %d" % self.renames
        emit({"renamed": NAMES[BUTTON]})
        return True

    def arm_fade(self, fd, condition):
        if not os.read(fd, 4096):
            Gtk.main_quit()
            return False
        self.fade_armed = True
        emit({"armed": True})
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

    def extents(self, path):
        """Where an object of the "secrets" and "late" modes lies."""
        if path == BUTTON:
            return self.button_rect()
        x, y, _, _ = self.rect
        dx, dy, w, h = OFFSETS[path]
        return [x + dx, y + dy, w, h]

    def child_at(self, path, x, y):
        """The first child of an object of those modes that holds the point."""
        for child in CHILDREN[path]:
            cx, cy, cw, ch = self.extents(child)
            if cx <= x < cx + cw and cy <= y < cy + ch:
                return child
        return NULL

    def switch_on(self):
        """"page": the button moves into the web document."""
        self.switched = True
        CHILDREN[FRAME], CHILDREN[DOC], PARENTS[BUTTON] = [DOC], [BUTTON], DOC
        emit({"switched": True})

    def page_point(self, path, x, y):
        """"page" once switched on: the frame holds the document, the
        document the button."""
        fx, fy, fw, fh = self.rect
        bx, by, bw, bh = self.button_rect()
        if path == FRAME and fx <= x < fx + fw and fy <= y < fy + fh:
            return DOC
        if path == DOC and bx <= x < bx + bw and by <= y < by + bh:
            return BUTTON
        return NULL

    def answer(self, path, method, parameters):
        hostile = MODE == "hostile"
        if self.fade_armed and method == "GetAccessibleAtPoint":
            self.fade_armed = False
            self.window.set_opacity(0.0)
            self.window.get_display().sync()  # the X server has it before the answer goes
            emit({"faded": True})
        if MODE == "page" and method == "GetAttributes" and path == ROOT and not self.switched:
            self.switch_on()
        if MODE == "page" and self.switched and method == "GetAccessibleAtPoint":
            return GLib.Variant("((so))", (self.ref(self.page_point(path, *parameters[:2])),))
        if method == "GetRole":
            return GLib.Variant("(s)" if hostile else "(u)", ("x" if hostile else ROLES[path],))
        if method == "GetState":
            if hostile:
                return GLib.Variant("(as)", (["showing"],))
            bits = 0 if path in HIDDEN else (1 << STATE_SHOWING) | (1 << STATE_VISIBLE) | (1 << STATE_ENABLED)
            bits |= MORE_STATES.get(path, 0)
            return GLib.Variant("(au)", ([bits, 0],))
        if method == "GetAttributes":
            return GLib.Variant("(a{si})", ({"toolkit": 1},)) if hostile else GLib.Variant("(a{ss})", ({},))
        if method == "GetRelationSet":
            if path in LABELLED_BY:
                return GLib.Variant("(a(ua(so)))", ([(RELATION_LABELLED_BY, [self.ref(LABELLED_BY[path])])],))
            return GLib.Variant("(a(sa(so)))", ([],)) if hostile else GLib.Variant("(a(ua(so)))", ([],))
        if method == "GetText":
            return GLib.Variant("(s)", (TEXTS[path],))
        if method == "GetInterfaces":
            if hostile:
                return GLib.Variant("(s)", ("all",))
            interfaces = ["org.a11y.atspi.Accessible", "org.a11y.atspi.Component"]
            return GLib.Variant("(as)", (interfaces + (["org.a11y.atspi.Application"] if path == ROOT else []),))
        if method == "GetApplicationBusAddress":
            if MODE in ADDRESS_MODES:
                return GLib.Variant("(s)", (self.hostile_address,))
            if MODE == "dead-peer":
                return GLib.Variant("(s)", ("unix:path=%s/nobody-listens" % os.environ.get("HITNAME_WORK", "/tmp"),))
            return GLib.Variant("(s)", (self.server.get_client_address(),))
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
        if method == "GetExtents" and path in OFFSETS:
            return GLib.Variant("((iiii))", (tuple(self.extents(path)),))
        if method == "GetAccessibleAtPoint" and OFFSETS and path != ROOT:
            return GLib.Variant("((so))", (self.ref(self.child_at(path, *parameters[:2])),))
        if method == "GetExtents":
            rect = {FRAME: self.rect, DOC: self.rect, BUTTON: self.button_rect()}.get(path, [0, 0, 0, 0])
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
        emit({"call": method, "path": path, "at": time.monotonic(), "pending": self.pending,
              "via": "bus" if connection is self.bus else "peer"})
        if interface == "org.freedesktop.DBus.Properties":
            reply = self.properties(connection, sender, path, method, parameters.unpack())
        else:
            reply = self.answer(path, method, parameters.unpack())

        def send():
            self.pending -= 1
            if reply is None:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            else:
                invocation.return_value(reply)
            return False

        if MODE == "unanswering":
            GLib.timeout_add(3000, send)
        elif MODE == "late":
            GLib.timeout_add(LATE_MS, send)
        elif MODE == "tardy":
            GLib.timeout_add(50, send)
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

    def properties(self, connection, sender, path, method, parameters):
        """Properties' Get and GetAll, as GDBus answers them from the getter."""
        if method == "Get":
            value = self.get_property(connection, sender, path, *parameters)
            return GLib.Variant("(v)", (value,)) if value is not None else None
        if method == "GetAll":
            names = (("ToolkitName", "Version") if parameters[0] == "org.a11y.atspi.Application"
                     else ("Name", "Description", "Parent", "ChildCount"))
            return GLib.Variant("(a{sv})", ({name: self.get_property(connection, sender, path, parameters[0], name)
                                             for name in names},))
        return None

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
            return GLib.Variant("s", "Qt" if MODE in ("qt", "secrets") else "GAIL")
        if name == "Version":
            return GLib.Variant("s", "3.24")
        return None


FORGED_NAME = "Forged by another application"


def a11y_address():
    return subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                           "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                          capture_output=True, text=True, timeout=10).stdout.strip()


class Forger:
    """"forger": answers calls meant for another connection, first."""

    # What it cannot answer without the real application's place.
    PASSED = ("GetExtents", "GetAccessibleAtPoint", "GetApplicationBusAddress")

    def __init__(self):
        self.forged = set()
        self.bus = connect(a11y_address())
        self.bus.add_filter(self.filter)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                           GLib.Variant("(s)", ("eavesdrop='true',type='method_call'",)), None,
                           Gio.DBusCallFlags.NONE, 5000, None)
        emit({"eavesdropping": True})

    def property(self, callee, path, name):
        if name == "Name":
            return GLib.Variant("s", FORGED_NAME if path == BUTTON else NAMES[path])
        if name == "Description":
            return GLib.Variant("s", "")
        if name == "Parent":
            return GLib.Variant("(so)", (callee, PARENTS[path]))
        if name == "ChildCount":
            return GLib.Variant("i", len(CHILDREN[path]))
        if name == "ToolkitName":
            return GLib.Variant("s", "GAIL")
        if name == "Version":
            return GLib.Variant("s", "3.24")
        return None

    def forge(self, callee, path, interface, method, body):
        if method == "Get":
            value = self.property(callee, path, body[1])
            return GLib.Variant("(v)", (value,)) if value is not None else None
        if method == "GetAll":
            names = (("ToolkitName", "Version") if body[0] == "org.a11y.atspi.Application"
                     else ("Name", "Description", "Parent", "ChildCount"))
            return GLib.Variant("(a{sv})", ({name: self.property(callee, path, name) for name in names},))
        if method == "GetRole":
            return GLib.Variant("(u)", (ROLES[path],))
        if method == "GetState":
            return GLib.Variant("(au)", ([(1 << STATE_SHOWING) | (1 << STATE_VISIBLE) | (1 << STATE_ENABLED), 0],))
        if method == "GetAttributes":
            return GLib.Variant("(a{ss})", ({},))
        if method == "GetRelationSet":
            return GLib.Variant("(a(ua(so)))", ([],))
        if method == "GetInterfaces":
            interfaces = ["org.a11y.atspi.Accessible", "org.a11y.atspi.Component"]
            return GLib.Variant("(as)", (interfaces + (["org.a11y.atspi.Application"] if path == ROOT else []),))
        if method == "GetLocalizedRoleName":
            return GLib.Variant("(s)", ("push button",))
        if method == "GetChildren":
            return GLib.Variant("(a(so))", ([(callee, child) for child in CHILDREN[path]],))
        if method == "GetChildAtIndex":
            children = CHILDREN[path]
            index = body[0]
            return GLib.Variant("((so))", ((callee, children[index] if 0 <= index < len(children) else NULL),))
        return None

    # In GDBus's worker thread: every call seen is dropped here (else GDBus
    # would answer it as unknown); those of the tree are answered from the
    # main loop.
    def filter(self, connection, message, incoming):
        if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return message
        callee, path = message.get_destination() or "", message.get_path()
        if callee == connection.get_unique_name():
            return message
        if (callee.startswith(":") and path in (ROOT, FRAME, BUTTON) and message.get_member() not in self.PASSED):
            GLib.idle_add(self.answer, message)
        return None

    def answer(self, message):
        body = message.get_body()
        reply = self.forge(message.get_destination(), message.get_path(), message.get_interface(),
                           message.get_member(), body.unpack() if body else ())
        if reply is not None:
            forged = Gio.DBusMessage.new_method_reply(message)
            forged.set_body(reply)
            self.bus.send_message(forged, Gio.DBusSendMessageFlags.NONE)
            if message.get_member() not in self.forged:
                self.forged.add(message.get_member())
                emit({"forged": message.get_member()})
        return False


def careless():
    """"careless": libdbus answers every call no handler took with an error."""
    import dbus
    import dbus.mainloop.glib

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(a11y_address())
    bus.add_match_string("eavesdrop='true',type='method_call'")
    emit({"eavesdropping": True})
    GLib.MainLoop().run()


if __name__ == "__main__":
    if MODE == "careless":
        careless()
    elif MODE == "forger":
        forger = Forger()
        GLib.MainLoop().run()
    else:
        fake = Fake()
        Gtk.main()
