#!/bin/sh
# SIGTERM at random moments, many times over.
#
#   tests/signal_stress.sh [RUNS] [HITNAME_REPLAY]
#
# Starts hitname-replay RUNS times (default 300) on a recorded desktop of
# Chromium-like applications, some of whose web content never appears (the
# first request into one of them waits about a second) and some of whose
# web content is there at once, plus an ordinary application whose replies
# are over 5 KB each. Once the helper answers, each run sends SIGTERM
# (sometimes several) at a random moment: while requests wait for web
# content; just after the end of input, while the end-of-input sweep runs;
# or while long replies fill the pipe, the parent reading them only up to
# 0.8 s later. Every run must end with exit status 0, nothing on standard
# error, only whole reply lines of JSON, and a trace in which every page
# attribute switched on is switched off exactly once.
set -eu
runs="${1:-300}"
here="$(cd "$(dirname "$0")" && pwd)"
replay="${2:-$here/../build/platforms/recorded/hitname-replay}"
exec python3 - "$runs" "$replay" "$here/.." <<'PY'
import json, os, random, signal, subprocess, sys, tempfile, time

runs, replay, source = int(sys.argv[1]), sys.argv[2], sys.argv[3]
bundle = os.path.join(os.path.abspath(source), "examples/chromium-like/Browsy.app")
waiting = [301, 302, 303]          # web content never appears: 5 waits of 200 ms
ready = [304, 305, 306, 307, 308]  # the point is in web content at once

def rect(pid):
    return [(pid - 300) * 100, 0, 100, 100]

desktop = {"windows": [], "apps": {}, "elements": {}}
for pid in waiting + ready:
    r = rect(pid)
    desktop["windows"].append({"kCGWindowNumber": pid, "kCGWindowAlpha": 1, "kCGWindowOwnerPID": pid,
                               "kCGWindowOwnerName": "Browsy",
                               "kCGWindowBounds": {"X": r[0], "Y": r[1], "Width": r[2], "Height": r[3]}})
    desktop["apps"][str(pid)] = {"name": "Browsy %d" % pid, "bundle": bundle}
    found = "button%d" % pid if pid in waiting else "page%d" % pid
    desktop["elements"]["app:%d" % pid] = {
        "pid": pid,
        "attributes": {"AXManualAccessibility": False, "AXEnhancedUserInterface": False},
        "set": {"AXManualAccessibility": "ok" if pid % 2 else {"error": -25200}, "AXEnhancedUserInterface": "ok"},
        "hits": [{"rect": r, "element": found}]}
    desktop["elements"][found] = {"pid": pid, "attributes": {
        "AXRole": "AXButton" if pid in waiting else "AXWebArea", "AXTitle": "Thing %d" % pid}}

# An ordinary application whose every reply is over 5 KB: far beyond what a
# pipe takes at once (PIPE_BUF), so a reply can be under way at SIGTERM.
talky = 320
family = "\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"  # one character, 25 bytes
r = rect(talky)
desktop["windows"].append({"kCGWindowNumber": talky, "kCGWindowAlpha": 1, "kCGWindowOwnerPID": talky,
                           "kCGWindowBounds": {"X": r[0], "Y": r[1], "Width": r[2], "Height": r[3]}})
desktop["apps"][str(talky)] = {"name": "".join(chr(0x4E00 + i) for i in range(119)), "bundle": None}
desktop["elements"]["app:%d" % talky] = {"pid": talky, "hits": [{"rect": r, "element": "talk"}]}
desktop["elements"]["talkwin"] = {"pid": talky, "attributes": {"AXRole": "AXWindow", "AXTitle": family * 119}}
desktop["elements"]["talk"] = {"pid": talky, "attributes": {
    "AXRole": "AXButton", "AXTitle": family * 79, "AXParent": {"element": "talkwin"},
    "AXWindow": {"element": "talkwin"}}}

work = tempfile.mkdtemp(prefix="hitname-stress-")
desktop_path = os.path.join(work, "desktop.json")
with open(desktop_path, "w") as f:
    json.dump(desktop, f)

def request(i, pid):
    r = rect(pid)
    return "%d %d %d 999\n" % (i, r[0] + 50, 50)

failures, modes, switched, cut = [], {"wait": 0, "sweep": 0, "late": 0}, 0, 0
for run in range(runs):
    trace = os.path.join(work, "trace-%d.jsonl" % run)
    helper = subprocess.Popen([replay, "--trace", trace, desktop_path], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Armed once it answers: a point in no window gets an immediate reply.
    helper.stdin.write(b"0 -5 -5 999\n")
    helper.stdin.flush()
    first = helper.stdout.readline()
    mode = random.choice(["wait", "sweep", "late"])
    modes[mode] += 1
    if mode == "wait":
        pids = random.sample(waiting + ready, random.randint(1, 6))
    elif mode == "sweep":
        pids = random.sample(ready, 5)
    else:
        pids = [talky] * 20
    helper.stdin.write("".join(request(i + 1, pid) for i, pid in enumerate(pids)).encode())
    helper.stdin.flush()
    if mode == "wait":
        time.sleep(random.uniform(0, 0.25 + 1.05 * sum(pid in waiting for pid in pids)))
    elif mode == "late":
        time.sleep(random.uniform(0, 0.1))
        # Let the requests through, then end the input and signal around
        # the sweep that the end of input starts.
        time.sleep(random.uniform(0.0, 0.01))
        helper.stdin.close()
        helper.stdin = None
        time.sleep(random.uniform(0, 0.004))
    for _ in range(random.choice([1, 1, 1, 3])):
        try:
            helper.send_signal(signal.SIGTERM)
        except ProcessLookupError:
            pass
    if mode == "late":
        # A line under way at SIGTERM gets a second to go out.
        time.sleep(random.uniform(0, 0.8))
    try:
        out, err = helper.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        helper.kill()
        out, err = helper.communicate()
        failures.append((run, "did not end within 30 s of SIGTERM"))
        continue
    out = first + out
    if len(out.splitlines()) < len(pids) + 1:
        cut += 1  # SIGTERM came while requests were still being answered
    problems = []
    if helper.returncode != 0:
        problems.append("exit status %d" % helper.returncode)
    if err:
        problems.append("standard error: %r" % err[:200])
    if out and not out.endswith(b"\n"):
        problems.append("partial reply line %r" % out.splitlines()[-1][:200])
    for line in out.splitlines():
        try:
            reply = json.loads(line)
            assert set(reply) == {"id", "target"}
        except Exception:
            problems.append("bad reply line %r" % line[:200])
    # The trace is the backend's record, written call by call; the process
    # can end half-way through its last line.
    open_switches = {}
    with open(trace, "rb") as f:
        lines = f.read().split(b"\n")
    for i, line in enumerate(lines):
        try:
            call = json.loads(line)
        except ValueError:
            if i < len(lines) - 1 and line:
                problems.append("broken trace line %r" % line[:200])
            continue
        if call.get("op") != "AXUIElementSetAttributeValue":
            continue
        key = (call["element"], call["attribute"])
        if call.get("value") is True and call.get("code") == 0:
            open_switches[key] = open_switches.get(key, 0) + 1
            switched += 1
        elif call.get("value") is False:
            if open_switches.get(key, 0) != 1:
                problems.append("switch-off without exactly one switch-on: %s" % (key,))
            open_switches[key] = open_switches.get(key, 0) - 1
    for key, count in open_switches.items():
        if count != 0:
            problems.append("switched on and never off: %s" % (key,))
    os.unlink(trace)
    if problems:
        failures.append((run, "; ".join(problems)))

print("signal stress: %d runs (%d with requests waiting for web content, %d around the end-of-input sweep, "
      "%d with long replies read late; %d cut a request short), %d switch-ons; %d failed"
      % (runs, modes["wait"], modes["sweep"], modes["late"], cut, switched, len(failures)))
for run, what in failures[:20]:
    print("  run %d: %s" % (run, what))
os.rmdir(work) if not os.listdir(work) else None
sys.exit(1 if failures else 0)
PY
