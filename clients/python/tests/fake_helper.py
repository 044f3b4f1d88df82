"""A helper that misbehaves on purpose, for faults hitname-replay never shows.

    python3 fake_helper.py MODE
MODE: crash    exits with status 3 at once
      die      exits with status 3 on its first request, without a reply
      garbage  writes a line that is not a reply in place of its first one
      deaf     ignores the end of its input; exits 0 on SIGTERM
      stubborn ignores the end of its input and SIGTERM
      echo     answers every request
      stray    writes a reply for an id nobody asked before each real one
      slowterm on SIGTERM takes 0.5 s (a sweep), then writes "swept" to
               $FAKE_LOG and exits 0
Its answers name the point asked: {"app": "Fake", "name": "X Y"}; with
$FAKE_LOG set, each request line read is appended to that file first.
"""
import json
import os
import signal
import sys
import time

mode = sys.argv[1]
if mode == "crash":
    sys.exit(3)
if mode == "stubborn":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if mode == "slowterm":

    def sweep(*_: object) -> None:
        time.sleep(0.5)
        with open(os.environ["FAKE_LOG"], "a", encoding="utf-8") as file:
            file.write("swept\n")
        os._exit(0)

    signal.signal(signal.SIGTERM, sweep)
first = True
log = os.environ.get("FAKE_LOG") if mode != "slowterm" else None
for line in sys.stdin:
    if log:
        with open(log, "a", encoding="utf-8") as file:
            file.write(line)
    request_id, x, y = line.split(" ")[:3]
    if mode == "die":
        sys.exit(3)
    if mode == "garbage" and first:
        sys.stdout.write("hello from a program that is not the helper\n")
    else:
        if mode == "stray":
            sys.stdout.write(json.dumps({"id": int(request_id) + 1000, "target": {"app": "Fake", "name": "not asked"}}) + "\n")
        sys.stdout.write(json.dumps({"id": int(request_id), "target": {"app": "Fake", "name": f"{x} {y}"}}) + "\n")
    sys.stdout.flush()
    first = False
if mode in ("deaf", "stubborn"):
    while True:
        time.sleep(1)
