#!/usr/bin/env python3
"""Unanswering applications on the real macOS backend, over the fake Apple
functions (tools/macos-check/fake), which follow Apple's messaging-timeout
rule:

1. a found element that stops answering costs one timeout (0.5 s, the
   process's timeout set at start-up) per request, not one per call and not
   the platform's default of 6 s: counted on the fake's virtual clock, and
   the replies are those of hitname-replay;
2. an element that answers late ("delay") is waited for, one whose delay
   reaches the timeout is hung, alike in the fake and hitname-replay;
3. SIGTERM while the main thread waits on the unanswering element (really
   waiting): the sweep waits for that call instead of calling into the
   Accessibility API beside it (no overlapping calls), switches the page
   attribute back off, and the process ends with status 0.

usage: fake_timeouts.py HITNAME HITNAME_REPLAY SOURCE_DIR
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time


def desktop(source_dir):
    bundle = os.path.join(os.path.abspath(source_dir), "examples", "chromium-like", "Browsy.app")
    return {
        "trusted": True,
        "windows": [{"kCGWindowNumber": 3, "kCGWindowAlpha": 1, "kCGWindowOwnerPID": 300,
                     "kCGWindowOwnerName": "Browsy",
                     "kCGWindowBounds": {"X": 0, "Y": 0, "Width": 1000, "Height": 1000}}],
        "apps": {"300": {"name": "Browsy", "bundle": bundle}},
        "elements": {
            "app:300": {"pid": 300,
                        "attributes": {"AXManualAccessibility": False, "AXEnhancedUserInterface": False},
                        "set": {"AXManualAccessibility": "ok"},
                        "hits": [{"rect": [0, 0, 500, 1000], "element": "page"},
                                 {"rect": [500, 0, 500, 1000], "element": "frozen"}]},
            "page": {"pid": 300, "attributes": {"AXRole": "AXWebArea", "AXTitle": "Docs"}},
            "frozen": {"pid": 300, "hang": True},
        },
    }


def report(path):
    with open(path) as file:
        return dict(line.split() for line in file)


def events(path):
    if not os.path.exists(path):
        return []
    with open(path) as file:
        return file.read().splitlines()


def fake_env(work, desktop_path, run):
    """The environment of the fake Apple functions for run number `run`, on
    the virtual clock."""
    env = dict(os.environ, HITNAME_FAKE_DESKTOP=desktop_path,
               HITNAME_FAKE_LEAKS=os.path.join(work, f"report-{run}"),
               HITNAME_FAKE_EVENTS=os.path.join(work, f"events-{run}"))
    env.pop("HITNAME_FAKE_REAL_TIME", None)
    return env


def answer_like_replay(hitname, replay, desktop_path, requests, env):
    """Answers `requests` on the macOS backend over the fakes and on
    hitname-replay; the replies must be the same, the backend must end
    cleanly without a leak, a bad release or an overlapping call. Gives the
    fake's exit report."""
    live = subprocess.run([hitname], input=requests.encode(), capture_output=True, env=env, timeout=60)
    assert live.returncode == 0 and live.stderr == b"", (live.returncode, live.stderr)
    replayed = subprocess.run([replay, desktop_path], input=requests.encode(), capture_output=True, timeout=60)
    assert replayed.returncode == 0, replayed.stderr
    assert live.stdout == replayed.stdout, f"macOS backend\n{live.stdout!r}\nhitname-replay\n{replayed.stdout!r}"
    counts = report(env["HITNAME_FAKE_LEAKS"])
    assert counts["alive"] == "0" and counts["bad-releases"] == "0" and counts["overlaps"] == "0", counts
    return counts


def one_timeout_per_request(hitname, replay, work, desktop_path):
    requests = "1 100 100 0\n2 600 100 0\n3 600 100 0\n4 700 200 0\n"
    env = fake_env(work, desktop_path, 1)
    counts = answer_like_replay(hitname, replay, desktop_path, requests, env)
    # Three requests land on the frozen element: one timeout each.
    assert counts["hung-calls"] == "3", counts
    assert counts["waited-us"] == str(3 * 500_000), counts
    lines = events(env["HITNAME_FAKE_EVENTS"])
    assert lines[0] == "set app:300 AXManualAccessibility 1" and lines[-1] == "set app:300 AXManualAccessibility 0", lines


def frozen_while_page_awaited(hitname, replay, work, desktop_path):
    # The first request switches Browsy's pages on and lands on the frozen
    # element: the hit test looks it up and tests it again after each of
    # its five waits for the page, but after the first test (a batched
    # read) ran into the timeout Browsy is not asked again in the request.
    counts = answer_like_replay(hitname, replay, desktop_path, "1 600 100 0\n", fake_env(work, desktop_path, 3))
    assert counts["hung-calls"] == "1", counts
    assert counts["waited-us"] == str(500_000), counts


def late_answers(hitname, replay, work):
    desktop_path = os.path.join(work, "late.json")
    with open(desktop_path, "w") as file:
        json.dump({
            "trusted": True,
            "windows": [{"kCGWindowNumber": 4, "kCGWindowAlpha": 1, "kCGWindowOwnerPID": 400,
                         "kCGWindowOwnerName": "Slowpoke",
                         "kCGWindowBounds": {"X": 0, "Y": 0, "Width": 1000, "Height": 1000}}],
            "apps": {"400": {"name": "Slowpoke"}},
            "elements": {
                "app:400": {"pid": 400, "hits": [{"rect": [0, 0, 500, 1000], "element": "late"},
                                                 {"rect": [500, 0, 500, 1000], "element": "too-late"}]},
                "late": {"pid": 400, "delay": 100_000, "attributes": {"AXRole": "AXButton", "AXTitle": "Go"}},
                "too-late": {"pid": 400, "delay": 500_000, "attributes": {"AXRole": "AXButton", "AXTitle": "No"}},
            },
        }, file)
    env = fake_env(work, desktop_path, 4)
    counts = answer_like_replay(hitname, replay, desktop_path, "1 100 100 0\n2 600 100 0\n", env)
    # The late element's calls wait 0.1 s each; the one at the timeout hangs once.
    assert counts["hung-calls"] == "1", counts
    late = int(counts["waited-us"]) - 500_000
    assert late > 0 and late % 100_000 == 0, counts


def sigterm_while_waiting(hitname, work, desktop_path):
    env = dict(fake_env(work, desktop_path, 2), HITNAME_FAKE_REAL_TIME="1")
    helper = subprocess.Popen([hitname], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env)
    try:
        helper.stdin.write(b"1 100 100 0\n")
        helper.stdin.flush()
        reply = json.loads(helper.stdout.readline())
        assert reply == {"id": 1, "target": {"app": "Browsy", "name": "Docs", "role": "page"}}, reply
        helper.stdin.write(b"2 600 100 0\n")
        helper.stdin.flush()
        deadline = time.monotonic() + 20
        while "hang frozen" not in events(env["HITNAME_FAKE_EVENTS"]):
            assert time.monotonic() < deadline, "the request never reached the frozen element"
            time.sleep(0.005)
        helper.send_signal(signal.SIGTERM)
        status = helper.wait(timeout=20)
        rest, errors = helper.stdout.read(), helper.stderr.read()
    finally:
        if helper.poll() is None:
            helper.kill()
            helper.wait()
    assert status == 0 and errors == b"", (status, errors)
    assert rest in (b"", b'{"id":2,"target":{"app":"Browsy"}}\n'), rest
    lines = events(env["HITNAME_FAKE_EVENTS"])
    assert lines.index("hang frozen") < lines.index("set app:300 AXManualAccessibility 0"), lines
    # The sweep waited for the call in progress instead of running beside it.
    # (The SIGTERM road ends with _exit, so the fake's exit report is not
    # written; its events are.)
    assert "overlap" not in lines, lines


def main():
    hitname, replay, source_dir = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        desktop_path = os.path.join(work, "desktop.json")
        with open(desktop_path, "w") as file:
            json.dump(desktop(source_dir), file)
        one_timeout_per_request(hitname, replay, work, desktop_path)
        frozen_while_page_awaited(hitname, replay, work, desktop_path)
        late_answers(hitname, replay, work)
        sigterm_while_waiting(hitname, work, desktop_path)
    print("fake timeouts: one timeout per request; late answers waited for; the sweep waits for the call in progress")


if __name__ == "__main__":
    main()
