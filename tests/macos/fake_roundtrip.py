#!/usr/bin/env python3
"""Runs the real macOS backend and hitname-record over the fake Apple
functions (tools/macos-check/fake) and checks them against hitname-replay:

1. hitname on the macOS backend answers a desktop exactly as hitname-replay
   answers the same desktop;
2. hitname-record, given the points of the requests, writes a recording
   that hitname-replay answers in the same way again, and that does not
   contain the secure field's value;
3. neither program leaks or over-releases a Core Foundation object, or
   makes an Accessibility call while another is in progress;
4. without trust, hitname answers null targets and hitname-record refuses
   (status 1, nothing on stdout); a bad point is a usage error (status 2);
   without a window list hitname-record writes no recording and says why
   (status 1).

usage: fake_roundtrip.py HITNAME HITNAME_RECORD HITNAME_REPLAY DESKTOP REQUESTS [SECRET]

Without SECRET only the first check runs. A desktop whose web content
appears only after several position queries records too: the recorder
waits for it as the hit test does.
"""
import os
import subprocess
import sys
import tempfile


def run(command, stdin_text, env=None):
    result = subprocess.run(command, input=stdin_text.encode(), capture_output=True, env=env, timeout=60)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def check_leaks(path, what):
    with open(path) as file:
        counts = dict(line.split() for line in file)
    assert counts["alive"] == "0" and counts["bad-releases"] == "0", f"{what}: Core Foundation objects {counts}"
    assert counts["overlaps"] == "0", f"{what}: Accessibility calls overlapped {counts}"


def points_of(requests):
    points = []
    for line in requests.splitlines():
        fields = line.split(" ")
        if len(fields) >= 4:
            try:
                float(fields[1]), float(fields[2])
            except ValueError:
                continue
            point = f"{fields[1]},{fields[2]}"
            if point not in points:
                points.append(point)
    return points


def main():
    hitname, record, replay, desktop, requests_path = sys.argv[1:6]
    secret = sys.argv[6] if len(sys.argv) > 6 else None
    with open(requests_path) as file:
        requests = file.read()

    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HITNAME_FAKE_DESKTOP=desktop, HITNAME_FAKE_LEAKS=os.path.join(work, "leaks-live"))
        status, live, errors = run([hitname], requests, env)
        assert status == 0 and errors == "", f"hitname: status {status}, stderr {errors!r}"
        check_leaks(env["HITNAME_FAKE_LEAKS"], "hitname")

        status, replayed, errors = run([replay, desktop], requests)
        assert status == 0, f"hitname-replay: status {status}, stderr {errors!r}"
        assert live == replayed, f"the macOS backend answers\n{live}\nhitname-replay answers\n{replayed}"
        assert live.count("\n") >= 10, f"too few replies to mean anything:\n{live}"
        if secret is None:
            print(live, end="")
            return

        env["HITNAME_FAKE_LEAKS"] = os.path.join(work, "leaks-record")
        status, recording, errors = run([record, "--pages"] + points_of(requests), "", env)
        assert status == 0, f"hitname-record: status {status}, stderr {errors!r}"
        check_leaks(env["HITNAME_FAKE_LEAKS"], "hitname-record")
        assert secret not in recording, "the secure field's value reached the recording"

        recorded_desktop = os.path.join(work, "recorded.json")
        with open(recorded_desktop, "w") as file:
            file.write(recording)
        status, replayed, errors = run([replay, recorded_desktop], requests)
        assert status == 0, f"hitname-replay of the recording: status {status}, stderr {errors!r}"
        assert live == replayed, f"live\n{live}\nreplayed from the recording\n{replayed}\nrecording:\n{recording}"

        untrusted = os.path.join(work, "untrusted.json")
        with open(untrusted, "w") as file:
            file.write('{"trusted": false}')
        env["HITNAME_FAKE_DESKTOP"] = untrusted
        assert run([hitname], "1 10 10 0\n", env) == (0, '{"id":1,"target":null}\n', "")
        status, output, errors = run([record, "10,10"], "", env)
        assert status == 1 and output == "" and "Accessibility" in errors, (status, output, errors)
        status, output, errors = run([record, "10,x"], "", env)
        assert status == 2 and output == "" and "not a point" in errors, (status, output, errors)

        # No window list (no window server session): no recording that
        # would look like an empty desktop, and one message that says why.
        windowless = os.path.join(work, "windowless.json")
        with open(windowless, "w") as file:
            file.write('{"trusted": true, "windows": null}')
        env["HITNAME_FAKE_DESKTOP"] = windowless
        status, output, errors = run([record, "10,10"], "", env)
        assert status == 1 and output == "" and errors.count("hitname-record:") == 1, (status, output, errors)
        assert "window list cannot be read" in errors, errors
    print(live, end="")


if __name__ == "__main__":
    main()
