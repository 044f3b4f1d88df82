"""Starts the applications of the per-application latency table on the
private desktop of bench/linux_apps.sh: Calculator (GTK 4), KeePassXC (Qt 5,
a throwaway database open), Firefox ESR and Chromium on the test page, and
the GTK 3 test application; returns once each is on the accessibility bus
with its window shown, and tiles their windows so that each keeps most of
its own grid of points (Firefox and Chromium above, KeePassXC, Calculator
and the test application below). Their pids go to the session's list,
which ends them.
    python3 bench/linux_apps_start.py TESTAPP"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "linux"))
import desktop  # noqa: E402


def shown(process, what):
    window = desktop.wait_until(what + "'s window", lambda: desktop.window_of_pid(process.pid), 90)
    desktop.wait_until(what + " on the accessibility bus", lambda: desktop.registered(process.pid), 60, 0.5)
    return window


def place(window, x, y, width, height):
    """Asks the window manager to move and size a window (a configure
    request on the client window, which openbox applies to its frame)."""
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11
    display = Gdk.Display.get_default() or Gdk.Display.open(os.environ["DISPLAY"])
    foreign = GdkX11.X11Window.foreign_new_for_display(display, window)
    foreign.move_resize(x, y, width, height)
    display.flush()


def keepassxc(work):
    return desktop.start_keepassxc(work, "entry-secret")


def firefox(work):
    profile = tempfile.mkdtemp(dir=work)
    environment = dict(os.environ, HOME=profile, GNOME_ACCESSIBILITY="1", MOZ_ENABLE_WAYLAND="0")
    process = desktop.spawn(["firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                             "--width", "900", "--height", "700", "file://" + desktop.PAGE],
                            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = desktop.wait_until("the Firefox window", lambda: desktop.window_of_pid(process.pid), 90)
    desktop.wait_until("the page in Firefox",
                       lambda: (desktop.window_title(window) or "").startswith("Hitname Test Page "), 90)
    return process


def main():
    work = tempfile.mkdtemp(dir=desktop.WORK)
    testapp = desktop.TestApp(sys.argv[1])
    calculator = desktop.spawn(["gnome-calculator"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    windows = {"Calculator": shown(calculator, "Calculator")}
    windows["KeePassXC"] = shown(keepassxc(work), "KeePassXC")
    windows["Firefox"] = shown(firefox(work), "Firefox")
    windows["Chromium"] = desktop.Chromium().window
    windows["test application"] = testapp.window
    for name, (x, y, width, height) in (("Firefox", (0, 0, 640, 500)), ("Chromium", (640, 0, 640, 500)),
                                        ("KeePassXC", (0, 530, 560, 480)), ("Calculator", (570, 530, 360, 480)),
                                        ("test application", (940, 530, 330, 480))):
        place(windows[name], x, y, width, height)
    print("started and placed: " + ", ".join("%s %#x" % item for item in windows.items()))


if __name__ == "__main__":
    main()
