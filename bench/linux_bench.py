"""Latency per request (median, p95) and accessibility-bus messages per
request of hitname on a real Linux desktop, side by side with the plain
pyatspi yardstick of bench/linux_pyatspi.py, on our GTK test application
and on Chromium showing tests/linux/page.html.

Run by bench/linux_bench.sh, which owns the private session. Messages are
counted as the sendmsg/sendto system calls of the process (every D-Bus
message goes out through one; X11 traffic does not use them), under
strace, in a separate run so that tracing does not slow the timed one.
pyatspi makes one blocking call at a time, so its messages are also its
sequential waits; hitname's waits (a batch of calls sent together is one
wait) come from hitname-linux-counts, the same helper reporting its own
accounting. The clients' CPU time per request is their user and system time
over the timed requests (/proc/PID/stat)."""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "linux"))
import desktop  # noqa: E402

PYATSPI = os.path.join(HERE, "linux_pyatspi.py")
WARMUP = 20
REQUESTS = int(os.environ.get("HITNAME_BENCH_REQUESTS", "300"))
ROUNDS = int(os.environ.get("HITNAME_BENCH_ROUNDS", "3"))
# Another build of hitname (a copy of an earlier one) to take turns with the
# two, so that a change is measured against its predecessor in one run.
BASELINE = os.environ.get("HITNAME_BENCH_BASELINE")
BASELINE_COUNTS = os.environ.get("HITNAME_BENCH_BASELINE_COUNTS")


class LineServer:
    """A line-in, line-out process; `ask` returns the reply and seconds."""

    def __init__(self, args, trace=None):
        if trace:
            args = ["strace", "-f", "-qq", "-ttt", "-e", "trace=sendmsg,sendto", "-o", trace, *args]
        self.process = desktop.spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)

    def ask(self, line):
        started = time.perf_counter()
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline()
        return reply.decode().strip(), time.perf_counter() - started

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)


def hitname_line(index, x, y, pid):
    return "%d %r %r 0" % (index, float(x), float(y))


def pyatspi_line(index, x, y, pid):
    return "%d %d %d" % (int(x), int(y), pid)


def cpu_seconds(pid):
    """User and system CPU time a process has used so far."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(args, make_line, points, pid, trace=None, expect=None):
    """Times per request, when the timed requests began, and the client's
    CPU seconds over them. Every reply must hold `expect` when given."""
    window = desktop.window_of_pid(pid)
    if window:
        desktop.raise_window(window)  # the target in front for its pass
    server = LineServer(args, trace)
    try:
        for index in range(WARMUP):
            server.ask(make_line(index, *points[index % len(points)], pid))
        started = time.time()
        cpu_before = cpu_seconds(server.process.pid)
        times = []
        for index in range(REQUESTS):
            reply, seconds = server.ask(make_line(index, *points[index % len(points)], pid))
            if (not reply or reply == "null" or '"target":null' in reply or reply.startswith("error")
                    or (expect and expect not in reply)):
                raise AssertionError("no answer for %r: %r" % (points[index % len(points)], reply))
            times.append(seconds)
        return times, started, cpu_seconds(server.process.pid) - cpu_before
    finally:
        server.close()


def round_trips(trace, since):
    count = 0
    with open(trace) as lines:
        for line in lines:
            fields = line.split(None, 2)
            if len(fields) == 3 and fields[2].startswith(("sendmsg(", "sendto(")):
                try:
                    if float(fields[1]) >= since:
                        count += 1
                except ValueError:
                    pass
    return count / REQUESTS


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def bus_counts(counts, points, requests):
    """hitname-linux-counts' messages and waits after `requests` requests."""
    process = desktop.spawn([counts], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    lines = "".join(hitname_line(index, *points[index % len(points)], 0) + "\n"
                    for index in range(requests))
    _, err = process.communicate(lines.encode(), timeout=300)
    messages, waits, _ = (int(n) for n in err.decode().split()[-3:])
    return messages, waits


def waits_per_request(counts, points):
    before = bus_counts(counts, points, WARMUP)
    after = bus_counts(counts, points, WARMUP + REQUESTS)
    return ((after[0] - before[0]) / REQUESTS, (after[1] - before[1]) / REQUESTS)


def measure(name, hitname, counts, points, pid, app):
    # pyatspi asks the application of the pid; hitname finds it by the
    # window list, and must name it.
    clients = (("hitname", [hitname], hitname_line, '"app":"%s' % app),
               ("pyatspi", ["/usr/bin/python3", PYATSPI], pyatspi_line, None))
    if BASELINE:
        clients += (("baseline", [BASELINE], hitname_line, '"app":"%s' % app),)
    # The clients take turns, ROUNDS times, so that a slower spell of the
    # shared machine falls on both.
    times = {tool: [] for tool, _, _, _ in clients}
    cpu = {tool: 0.0 for tool, _, _, _ in clients}
    for _ in range(ROUNDS):
        for tool, args, make_line, expect in clients:
            timed, _, used = run(args, make_line, points, pid, expect=expect)
            times[tool] += timed
            cpu[tool] += used
    rows = []
    for tool, args, make_line, expect in clients:
        trace = os.path.join(desktop.WORK, "%s-%s.strace" % (name, tool))
        _, since, _ = run(args, make_line, points, pid, trace, expect)
        messages = round_trips(trace, since)
        if tool == "pyatspi":
            waits = messages
        elif tool == "hitname" or BASELINE_COUNTS:
            waits = waits_per_request(counts if tool == "hitname" else BASELINE_COUNTS, points)[1]
        else:
            waits = float("nan")
        rows.append((name, tool, statistics.median(times[tool]) * 1000, percentile(times[tool], 0.95) * 1000,
                     messages, waits, cpu[tool] * 1000 / len(times[tool])))
    return rows


# The GTK test application's widgets the benchmark points at.
GTK_KEYS = ("open", "save", "email", "password", "fruitBanana")


def start_gtk(hitname, testapp):
    """The GTK test application and the window behind it, on the bus, and
    the helper that named the application first."""
    back = desktop.TestApp(testapp, "--back")
    app = desktop.TestApp(testapp)
    probe = desktop.Helper(hitname)
    desktop.wait_for_registration(probe, app)
    return back, app, probe


def main():
    hitname, testapp, counts = sys.argv[1], sys.argv[2], sys.argv[3]
    back, app, probe = start_gtk(hitname, testapp)
    gtk_points = [app.center(key) for key in GTK_KEYS]

    chromium = desktop.Chromium()
    page_points = [chromium.point(*css) for css in ((100, 110), (60, 40), (580, 40), (240, 170), (142, 302))]
    # Switch its web content on before measuring: that happens once per
    # application and is not what a request costs afterwards.
    desktop.wait_until("Chromium's web content",
                       lambda: (probe.ask(*page_points[0])[0] or {}).get("role") == "button", 30, 0.2)
    probe.close()

    rows = measure("gtk", hitname, counts, gtk_points, app.pid, "hitname-testapp")
    rows += measure("chromium", hitname, counts, page_points, chromium.pid, "Chromium")
    print("%d requests per row in %d turns of %d, each after %d to warm up"
          % (REQUESTS * ROUNDS, ROUNDS, REQUESTS, WARMUP))
    print("%-9s %-8s %10s %10s %14s %11s %13s" % ("target", "client", "median ms", "p95 ms", "messages/req",
                                                  "waits/req", "CPU ms/req"))
    for row in rows:
        print("%-9s %-8s %10.2f %10.2f %14.1f %11.1f %13.2f" % row)
    ratios = {}
    for row in rows:
        ratios.setdefault(row[0], {})[row[1]] = row[2]
    for target, by_client in ratios.items():
        print("%s: hitname's median is %.2fx pyatspi's" % (target, by_client["hitname"] / by_client["pyatspi"]))
        if "baseline" in by_client:
            print("%s: the baseline's median is %.2fx pyatspi's" % (target, by_client["baseline"] / by_client["pyatspi"]))
    for process in (chromium.process, app.process, back.process):
        desktop.end(process)


if __name__ == "__main__":
    main()
