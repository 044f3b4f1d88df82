"""Latency per application of hitname on whatever desktop $DISPLAY shows:
a 5 x 5 grid of points over every managed window, asked twice to warm up
(trees built, first requests done), then REPEAT more times; median and
maximum per application named in the replies.
    DISPLAY=:N python3 bench/linux_apps.py BUILD/platforms/linux/hitname [REPEAT]"""
import collections
import statistics
import subprocess
import sys
import time


def windows():
    listing = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True,
                             text=True).stdout
    for word in listing.split("#", 1)[-1].replace(",", " ").split():
        info = subprocess.run(["xwininfo", "-id", word], capture_output=True, text=True).stdout
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        yield (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
               int(values["Width"]), int(values["Height"]))


def main():
    helper = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              bufsize=1)
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    points = [(x + w * (i + 0.5) / 5, y + h * (j + 0.5) / 5)
              for x, y, w, h in windows() for i in range(5) for j in range(5)]
    times = collections.defaultdict(list)
    for round_ in range(2 + repeat):
        for index, (px, py) in enumerate(points):
            started = time.perf_counter()
            helper.stdin.write("%d %r %r 0\n" % (index, px, py))
            helper.stdin.flush()
            reply = helper.stdout.readline()
            seconds = time.perf_counter() - started
            if round_ >= 2:
                app = reply.split('"app":"', 1)[1].split('"', 1)[0] if '"app":"' in reply else "(null)"
                times[app].append(seconds * 1000)
    helper.stdin.close()
    helper.wait()
    print("%-22s %8s %10s %8s" % ("application", "requests", "median ms", "max ms"))
    for app, values in sorted(times.items()):
        print("%-22s %8d %10.2f %8.2f" % (app, len(values), statistics.median(values), max(values)))


if __name__ == "__main__":
    main()
