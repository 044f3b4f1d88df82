#!/usr/bin/env python3
"""hitname-explain over the Windows backend answers each request as the
helper does (its expected replies), and prints none of the desktop's
password values.

usage: explain_compare.py RUNNER EXPLAIN DESKTOP REQUESTS EXPECTED SECRET...
Exit 77 when RUNNER (e.g. wine) cannot be run.
"""
import json
import shutil
import subprocess
import sys


def main():
    runner, explain, desktop, requests, expected, *secrets = sys.argv[1:]
    if runner and not shutil.which(runner):
        print(f"skipped: {runner} is not installed")
        sys.exit(77)
    with open(requests) as f:
        lines = [line.split() for line in f if line.strip()]
    with open(expected) as f:
        replies = [json.loads(line) for line in f if line.strip()]
    # One run per own pid and skip list, in the order of the requests.
    runs = []
    for fields in lines:
        key = (fields[3], fields[4] if len(fields) > 4 else "")
        if not runs or runs[-1][0] != key:
            runs.append((key, []))
        runs[-1][1].append(f"{fields[1]},{fields[2]}")
    targets, output = [], ""
    for (pid, skip), points in runs:
        command = ([runner] if runner else []) + [explain, desktop, "--json", "--pid", pid]
        command += (["--skip", skip] if skip else []) + points
        result = subprocess.run(command, capture_output=True, text=True, timeout=300)
        if result.returncode != 0:
            sys.exit(f"{explain} ended with status {result.returncode}: {result.stderr}")
        output += result.stdout
        targets += [json.loads(json.loads(line)["reply"])["target"] for line in result.stdout.splitlines()]
    # The windows of the stand-in belong to the program itself, and the
    # application is named after its executable.
    for target in targets:
        if target and target["app"] == "hitname-explain-uia-check":
            target["app"] = "hitname-uia-check"
    want = [reply["target"] for reply in replies]
    if targets != want:
        sys.exit(f"targets differ:\n  helper  {want}\n  explain {targets}")
    for secret in secrets:
        if secret in output:
            sys.exit(f"{secret!r} printed")
    print(f"{len(targets)} targets as the helper's")


main()
