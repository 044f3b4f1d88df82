"""A fresh LibreOffice Writer answered by hitname: the first request and a
few later ones, with their times. Run by libreoffice_check.sh."""
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402

home = os.path.join(desktop.WORK, "lo-home")
os.makedirs(home, exist_ok=True)
environment = dict(os.environ, HOME=home, SAL_USE_VCLPLUGIN="gtk3")
writer = desktop.spawn(["lowriter", "--norestore", "--nologo"], env=environment,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
helper = desktop.Helper(os.environ["HITNAME"])
try:
    def soffice_window():
        listing = desktop.x11("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        for word in listing.split("#", 1)[-1].replace(",", " ").split():
            if "Writer" in (desktop.window_title(int(word, 16)) or ""):
                return int(word, 16)
        return None
    window = desktop.wait_until("the Writer window", soffice_window, 120)
    x, y = desktop.window_origin(window)
    width, height = desktop.window_size(window)
    print("window %r at %d,%d %dx%d" % (desktop.window_title(window), x, y, width, height))
    print("outside every window:", helper.ask(width + 5 if x > 10 else 1279, 1023))
    points = [("document middle", x + width / 2, y + height / 2),
              ("menu bar, 2nd item", x + 60, y + 12),
              ("toolbar, left", x + 20, y + 45),
              ("document middle", x + width / 2, y + height / 2),
              ("status bar", x + 40, y + height - 8)]
    times = []
    for index, (what, px, py) in enumerate(points):
        reply, seconds = helper.ask(px, py, timeout=30)
        print("%-20s %7.1f ms  %s" % (what, seconds * 1000, reply))
        if index:
            times.append(seconds * 1000)
    for _ in range(3):
        for what, px, py in points:
            times.append(helper.ask(px, py)[1] * 1000)
    print("later requests: median %.1f ms, max %.1f ms over %d" %
          (statistics.median(times), max(times), len(times)))
finally:
    desktop.end(helper.process)
    desktop.end(writer)
