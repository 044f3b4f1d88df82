"""Driving a private Linux desktop for the integration tests and the
benchmark: starting programs (their pids recorded so that the session
script ends them whatever happens), talking to hitname, finding windows.

Only the standard library and Debian's pyatspi (for the registration wait)
are used."""

import json
import os
import select
import signal
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "page.html")
PIDS = os.environ.get("HITNAME_SESSION_PIDS")
WORK = os.environ.get("HITNAME_WORK", "/tmp")


def spawn(args, **options):
    """Starts a program and records its pid for the session's teardown."""
    process = subprocess.Popen(args, **options)
    if PIDS:
        with open(PIDS, "a") as pids:
            pids.write("%d\n" % process.pid)
    return process


def end(process, timeout=5):
    """Ends a process we started, by its pid, and returns its status."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def wait_until(what, predicate, timeout=30, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(interval)


class Helper:
    """A running hitname: one request line in, one reply line out."""

    def __init__(self, path, env=None):
        self.stderr_path = os.path.join(WORK, "hitname-%d.err" % time.monotonic_ns())
        self.stderr = open(self.stderr_path, "wb")
        self.process = spawn([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=self.stderr, env=env)
        self.buffer = b""
        self.next_id = 1000

    def send(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def read_line(self, timeout=15):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no reply within %ss" % timeout)
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise AssertionError("hitname closed its output")
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def ask(self, x, y, own_pid=0, skip=None, timeout=15):
        """The target of one request (None for a null target), and the
        seconds the reply took."""
        self.next_id += 1
        line = "%d %r %r %d" % (self.next_id, float(x), float(y), own_pid)
        if skip:
            line += " " + ",".join(str(number) for number in skip)
        started = time.monotonic()
        self.send(line)
        reply = json.loads(self.read_line(timeout))
        elapsed = time.monotonic() - started
        assert reply["id"] == self.next_id, reply
        assert set(reply) == {"id", "target"}, reply
        return reply["target"], elapsed

    def close(self, timeout=10):
        """Ends input and returns the exit status."""
        self.process.stdin.close()
        try:
            return self.process.wait(timeout)
        finally:
            end(self.process)
            self.stderr.close()

    def stop(self, sig=signal.SIGTERM, timeout=10):
        self.process.send_signal(sig)
        try:
            return self.process.wait(timeout)
        finally:
            end(self.process)
            self.stderr.close()

    def resident_kib(self):
        """The helper's resident memory now (VmRSS), in KiB."""
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stderr_text(self):
        with open(self.stderr_path, "rb") as text:
            return text.read().decode(errors="replace")


class TestApp:
    """Our GTK application; `rects` maps widget keys to (x, y, w, h)."""

    def __init__(self, path, *args):
        self.process = spawn([path, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        self.buffer = b""
        report = None
        deadline = time.monotonic() + 30
        # The last report wins: the window manager may move the window once.
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 1.0 if report is None else 0.8)
            if not ready:
                if report is not None:
                    break
                continue
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                break
            self.buffer += chunk
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                parsed = json.loads(line)
                if all(parsed["widgets"].values()):
                    report = parsed
        if report is None:
            raise AssertionError("the test application reported no positions")
        self.window = report["window"]
        self.rects = report["widgets"]

    def center(self, key):
        x, y, w, h = self.rects[key]
        return x + w / 2, y + h / 2

    def command(self, text, timeout=10):
        """Sends a command of the --changes window and waits until it is
        made (its {"done": COMMAND} line); widgets moved meanwhile are
        found at their new places."""
        self.process.stdin.write(text.encode() + b"\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                parsed = json.loads(line)
                if "widgets" in parsed:
                    self.rects = parsed["widgets"]
                if parsed.get("done") == text:
                    return
            ready, _, _ = select.select([self.process.stdout], [], [], 0.2)
            if ready:
                self.buffer += os.read(self.process.stdout.fileno(), 65536)
        raise AssertionError("the test application did not make the change %r" % text)


def wait_for_registration(helper, app, timeout=30):
    """Waits until hitname names the test application's first button: its
    application is then on the accessibility bus."""
    x, y = app.center("open")
    wait_until("the test application on the accessibility bus",
               lambda: (helper.ask(x, y)[0] or {}).get("name") == "Open", timeout, 0.2)


def x11(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=10).stdout


def window_of_pid(pid):
    """The X id of the managed window whose _NET_WM_PID is `pid`."""
    listing = x11("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    if "#" not in listing:
        return None
    for word in listing.split("#", 1)[1].replace(",", " ").split():
        window = int(word, 16)
        if ("= %d" % pid) in x11("xprop", "-id", str(window), "_NET_WM_PID"):
            return window
    return None


def window_title(window):
    text = x11("xprop", "-id", str(window), "_NET_WM_NAME")
    if "=" not in text:
        return None
    return json.loads(text.split("=", 1)[1].strip())


def window_origin(window):
    info = x11("xwininfo", "-id", str(window))
    values = {}
    for line in info.splitlines():
        if ":" in line:
            key, value = line.split(":", 1)
            values[key.strip()] = value.strip()
    return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])


def window_size(window):
    info = x11("xwininfo", "-id", str(window))
    values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(values["Width"]), int(values["Height"])


def frame_extents(window):
    """_NET_FRAME_EXTENTS (left, right, top, bottom), zeros without it."""
    text = x11("xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
    if "=" not in text:
        return 0, 0, 0, 0
    return tuple(int(n) for n in text.split("=", 1)[1].split(","))


def set_opacity(window, opacity):
    subprocess.run(["xprop", "-id", str(window), "-f", "_NET_WM_WINDOW_OPACITY", "32c",
                    "-set", "_NET_WM_WINDOW_OPACITY", str(opacity)], check=True, timeout=10)


def set_frame_extents(window, left, right, top, bottom):
    subprocess.run(["xprop", "-id", str(window), "-f", "_GTK_FRAME_EXTENTS", "32c",
                    "-set", "_GTK_FRAME_EXTENTS", "%d,%d,%d,%d" % (left, right, top, bottom)],
                   check=True, timeout=10)


# Moves or raises another client's X window as the client itself would
# (GDK's foreign window), through the window manager.
_GDK_WINDOW = """
import sys, gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11
Gdk.init([])
display = Gdk.Display.get_default()
window = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[1]))
if sys.argv[2] == "move":
    window.move(int(sys.argv[3]), int(sys.argv[4]))
else:
    window.raise_()
display.sync()
"""


def move_window(window, x, y):
    subprocess.run(["/usr/bin/python3", "-c", _GDK_WINDOW, str(window), "move", str(int(x)), str(int(y))],
                   check=True, timeout=10)


def raise_window(window):
    subprocess.run(["/usr/bin/python3", "-c", _GDK_WINDOW, str(window), "raise"], check=True, timeout=10)


def remove_property(window, name):
    subprocess.run(["xprop", "-id", str(window), "-remove", name], check=True, timeout=10)


def override_redirect_at(x, y):
    """The X id of the frontmost viewable override-redirect window (a pop-up)
    that holds the point, or None."""
    listing = x11("xwininfo", "-root", "-children")
    for line in listing.splitlines():
        words = line.split()
        if not words or not words[0].startswith("0x"):
            continue
        window = int(words[0], 16)
        attributes = x11("xwininfo", "-id", str(window))
        if "Override Redirect State: yes" not in attributes or "IsViewable" not in attributes:
            continue
        (wx, wy), (ww, wh) = window_origin(window), window_size(window)
        if wx <= x < wx + ww and wy <= y < wy + wh:
            return window
    return None


def registered(pid):
    """True once an application with this pid is on the accessibility bus.
    Only the registry is asked: the application itself is not touched, so
    that Chromium is not switched on by the waiting."""
    script = ("import pyatspi,sys\n"
              "d=pyatspi.Registry.getDesktop(0)\n"
              "print(any(a is not None and a.get_process_id()==%d for a in d))\n" % pid)
    result = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True,
                            text=True, timeout=20)
    return result.stdout.strip() == "True"


def web_tree_built(pid):
    """True when the application's first window hands out a child object,
    asked the way hitname's isOn asks (no attributes read)."""
    script = ("import pyatspi\n"
              "d=pyatspi.Registry.getDesktop(0)\n"
              "a=[a for a in d if a is not None and a.get_process_id()==%d][0]\n"
              "f=a.getChildAtIndex(0)\n"
              "print(f is not None and f.getChildAtIndex(0) is not None)\n" % pid)
    result = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True,
                            text=True, timeout=20)
    return result.stdout.strip() == "True"


def accessible_rects(pid, role, showing=True, timeout=20):
    """{name: (x, y, w, h)} as the application reports them for screen
    coordinates, of the objects with this role name (showing ones, unless
    told otherwise: GTK 4.8 reports no showing state) in the application
    with this pid (first 4000 objects), read with pyatspi."""
    script = ("import pyatspi,json\n"
              "d=pyatspi.Registry.getDesktop(0)\n"
              "a=[a for a in d if a is not None and a.get_process_id()==%d][0]\n"
              "out={}\n"
              "todo=[a]\n"
              "n=0\n"
              "while todo and n<4000:\n"
              " o=todo.pop(); n+=1\n"
              " try:\n"
              "  if o.getRoleName()==%r and (%r or o.getState().contains(pyatspi.STATE_SHOWING)):\n"
              "   e=o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)\n"
              "   out.setdefault(o.name,(e.x,e.y,e.width,e.height))\n"
              "  todo.extend(c for c in o if c is not None)\n"
              " except Exception: pass\n"
              "print(json.dumps(out))\n" % (pid, role, not showing))
    result = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True,
                            text=True, timeout=timeout)
    return json.loads(result.stdout or "{}")


def do_action(pid, role, name, timeout=20):
    """Performs the first action of the first object with this role and
    name (as a person would click it), with pyatspi."""
    script = ("import pyatspi\n"
              "d=pyatspi.Registry.getDesktop(0)\n"
              "a=[a for a in d if a is not None and a.get_process_id()==%d][0]\n"
              "todo=[a]\n"
              "n=0\n"
              "while todo and n<4000:\n"
              " o=todo.pop(); n+=1\n"
              " if o.getRoleName()==%r and o.name==%r:\n"
              "  o.queryAction().doAction(0); print('done'); break\n"
              " todo.extend(c for c in o if c is not None)\n" % (pid, role, name))
    result = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True,
                            text=True, timeout=timeout)
    return result.stdout.strip() == "done"


def center(rect):
    x, y, w, h = rect
    return x + w / 2, y + h / 2


CHROMIUM_FLAGS = ["--no-sandbox", "--test-type", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--no-default-browser-check",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--password-store=basic", "--ozone-platform=x11",
                  "--force-device-scale-factor=1", "--window-position=500,0",
                  "--window-size=760,600"]


class Chromium:
    """Debian's Chromium on our page, its web content not switched on.
    A Chromium that has not registered on the accessibility bus in time is
    started once more: its registration at start-up is the one step whose
    failure is known to be transient."""

    def __init__(self, page=PAGE):
        for attempt in range(2):
            try:
                self._start(page)
                return
            except AssertionError:
                end(self.process)
                if attempt == 1:
                    raise

    def _start(self, page):
        profile = os.path.join(WORK, "chromium-profile-%d" % time.monotonic_ns())
        # Chromium joins the accessibility bus only when it finds
        # accessibility enabled as it starts; asking the bus for that can
        # time out on a busy machine, and the variable answers it for sure.
        # Its web content stays off until a client asks, as without it.
        environment = dict(os.environ, ACCESSIBILITY_ENABLED="1")
        self.process = spawn(["chromium", *CHROMIUM_FLAGS, "--user-data-dir=" + profile,
                              "--app=file://" + page], env=environment,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        self.window = wait_until("the Chromium window", lambda: window_of_pid(self.pid), 60)
        self.title = wait_until(
            "the page to load",
            lambda: (window_title(self.window) or "").startswith("Hitname Test Page ")
            and window_title(self.window), 60)
        side, top = (int(n) for n in self.title.rsplit(" ", 1)[1].split(","))
        x, y = window_origin(self.window)
        self.origin = (x + side, y + top)
        wait_until("Chromium on the accessibility bus", lambda: registered(self.pid), 30, 0.5)

    def point(self, css_x, css_y):
        return self.origin[0] + css_x, self.origin[1] + css_y


def start_keepassxc(work, entry_password):
    """KeePassXC unlocked on a new database in `work`, with one entry
    "Mail" (user alice.smith) holding `entry_password`. It gets `work` as
    its HOME and runtime folders: KeePassXC hands a second start over to a
    running instance of the same user."""
    database = os.path.join(work, "hitname.kdbx")
    password = "throwaway-%d" % os.getpid()
    environment = dict(os.environ, HOME=work, TMPDIR=work, XDG_RUNTIME_DIR=work, QT_ACCESSIBILITY="1",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")

    def cli(*args, text):
        subprocess.run(["keepassxc-cli", *args], input=text, env=environment, capture_output=True, text=True,
                       timeout=60, check=True)

    cli("db-create", "-p", database, text="%s\n%s\n" % (password, password))
    cli("add", "-u", "alice.smith", "--url", "https://example.org", "-p", database, "Mail",
        text="%s\n%s\n" % (password, entry_password))
    process = spawn(["keepassxc", "--pw-stdin", database], env=environment, stdin=subprocess.PIPE,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    process.stdin.write((password + "\n").encode())
    process.stdin.close()
    return process
