#!/usr/bin/env python3
"""hitname-explain built with the real macOS backend over the fake Apple
functions says, for every point of a desktop, what hitname-explain-replay
says on the same desktop (the times of its calls aside: the fake's clock
is not the recorded backend's virtual one), and never prints SECRET.

usage: fake_explain.py EXPLAIN_FAKE EXPLAIN_REPLAY DESKTOP OWN_PID X,Y [X,Y ...]
"""
import json
import os
import subprocess
import sys
import tempfile


def documents(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0 and result.stderr == "", f"{command[0]}: {result.returncode} {result.stderr!r}"
    return result.stdout, [json.loads(line) for line in result.stdout.splitlines()]


def untimed(document):
    for event in document["events"]:
        event.pop("microseconds", None)
    return document


def main():
    fake, replay, desktop, own_pid, *points = sys.argv[1:]
    options = ["--json", "--pid", own_pid, *points]
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HITNAME_FAKE_DESKTOP=desktop, HITNAME_FAKE_LEAKS=os.path.join(work, "leaks"))
        text, live = documents([fake, *options], env)
    _, replayed = documents([replay, desktop, *options])
    assert len(live) == len(points), text
    for point, mine, theirs in zip(points, live, replayed):
        assert untimed(mine) == untimed(theirs), f"at {point}:\n{json.dumps(mine)}\n{json.dumps(theirs)}"
    assert "SECRET" not in text, "a password field's value was printed"


main()
