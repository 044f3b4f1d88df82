#!/usr/bin/env python3
"""hitname-explain-replay's command line: a usage error is status 2, the
usage on standard error and nothing on standard output; --help is the
usage on standard output; a point may be negative. And the example of
docs/explain.md prints what it shows.

usage.py EXPLAIN DESKTOP EXPLAIN_MD
"""
import subprocess
import sys

explain, desktop, document = sys.argv[1:4]
failures = []
cases = [
    ([], 2), ([desktop], 2), ([desktop, "10,x"], 2), ([desktop, "1,2", "3"], 2), ([desktop, "nan,1"], 2),
    ([desktop, "--pid"], 2), ([desktop, "--pid", "abc", "1,1"], 2), ([desktop, "--pid", "99999999999", "1,1"], 2),
    ([desktop, "--skip"], 2), ([desktop, "--bogus", "1,1"], 2), (["/nonexistent/desktop.json", "1,1"], 2),
    ([desktop, "--help"], 0), (["--help"], 0),
    ([desktop, "--pid", "612", "--skip", "4711,x", "-5,-5", "1e1,0x10"], 0),
]
for arguments, status in cases:
    result = subprocess.run([explain, *arguments], capture_output=True, text=True, timeout=60)
    if result.returncode != status:
        failures.append(f"{arguments}: status {result.returncode}, not {status}: {result.stderr}")
    elif status == 2 and (result.stdout or "hitname-explain-replay" not in result.stderr):
        failures.append(f"{arguments}: stdout {result.stdout!r}, stderr {result.stderr!r}")
    elif status == 0 and "--help" in arguments and not result.stdout.startswith("usage: hitname-explain-replay"):
        failures.append(f"{arguments}: no usage on stdout: {result.stdout!r}")
    elif status == 0 and "--help" not in arguments and result.stdout.count("reply: ") != 2:
        failures.append(f"{arguments}: {result.stdout!r}")
with open(document, encoding="utf-8") as f:
    text = f.read()
command = "$ hitname-explain-replay examples/desktop.json "
shown = text.split(command, 1)[1].split("```", 1)[0]
arguments, shown = shown.split("\n", 1)
result = subprocess.run([explain, desktop, *arguments.split()], capture_output=True, text=True, timeout=60)
if result.stdout != shown:
    failures.append(f"docs/explain.md's example prints:\n{result.stdout}")
if failures:
    sys.exit("\n".join(failures))
