"""What GTK 3 costs by itself, beside hitname and the pyatspi yardstick of
bench/linux_pyatspi.py: the median of bench/linux_floor.c, which asks only
the point queries of each benchmark point's descent (all at once, on the
application's own socket), interleaved with the two line servers in the
same session, as bench/linux_bench.py measures them.

Run by bench/linux_floor.sh, which owns the private session."""

import os
import statistics
import subprocess
import sys

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "linux"))
sys.path.insert(0, HERE)
import desktop  # noqa: E402
from linux_bench import GTK_KEYS, PYATSPI, hitname_line, pyatspi_line, run, start_gtk  # noqa: E402

ROUNDS = 3
REQUESTS = 300


def chain(pid, x, y):
    """The objects a level-by-level descent asks at the point, by the last
    part of their paths, from the application's window down."""
    application = next(app for app in pyatspi.Registry.getDesktop(0) if app and app.get_process_id() == pid)
    current = application.getChildAtIndex(0)
    asked = []
    while current is not None and len(asked) < 64:
        asked.append(current.path.rsplit("/", 1)[1])
        found = current.queryComponent().getAccessibleAtPoint(int(x), int(y), pyatspi.DESKTOP_COORDS)
        current = found if found is not None and found != current else None
    return ",".join(asked)


def main():
    hitname, testapp, floor = sys.argv[1], sys.argv[2], sys.argv[3]
    back, app, probe = start_gtk(hitname, testapp)
    probe.close()
    points = [app.center(key) for key in GTK_KEYS]
    chains = ["%d,%d:%s" % (int(x), int(y), chain(app.pid, x, y)) for x, y in points]
    medians = {"floor": [], "hitname": [], "pyatspi": []}
    for _ in range(ROUNDS):
        desktop.raise_window(desktop.window_of_pid(app.pid))
        out = subprocess.run([floor, str(app.pid), str(REQUESTS), *chains], capture_output=True, text=True,
                             check=True).stdout
        medians["floor"].append(float(out))
        for tool, args, make_line in (("hitname", [hitname], hitname_line),
                                      ("pyatspi", ["/usr/bin/python3", PYATSPI], pyatspi_line)):
            times, _, _ = run(args, make_line, points, app.pid)
            medians[tool].append(statistics.median(times) * 1e6)
    print("%d requests per turn, %d turns, GTK test application" % (REQUESTS, ROUNDS))
    for tool, values in medians.items():
        print("%-8s median us %s" % (tool, " ".join("%.0f" % value for value in values)))
    pyatspi_median = statistics.mean(medians["pyatspi"])
    for tool in ("floor", "hitname"):
        print("%s: %.2fx pyatspi's" % (tool, statistics.mean(medians[tool]) / pyatspi_median))
    for process in (app.process, back.process):
        desktop.end(process)


if __name__ == "__main__":
    main()
