#!/usr/bin/env python3
"""Expected-output tests of hitname-explain-replay on recorded desktops.

golden.py EXPLAIN REPLAY DIR NAME [RUNNER]

Each line of DIR/NAME.points (after an optional first line "# desktop
PATH" naming a desktop elsewhere, relative to DIR) is one run of the explain program on
DIR/NAME.json: its arguments after the desktop file. The text of all runs,
one blank line apart, must equal DIR/NAME.expected, the --json output
DIR/NAME.expected.json. HITNAME_UPDATE_GOLDEN=1 writes both files instead.

Whatever the files say, every run must also give, for each point, exactly
the reply hitname-replay gives for the same request, and no output may hold
a text of the desktop that starts with SECRET (a password field's value, or
a label that repeats one), nor the stand-in a recording reads for a text
it kept out.

RUNNER (wine, for the Windows build) runs both programs; the expected
files are the Linux build's, and line ends are read either way. Exit 77
when RUNNER cannot be run.
"""
import json
import os
import re
import shutil
import subprocess
import sys


RUNNER = []


def run(program, args):
    done = subprocess.run(RUNNER + program + args, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        sys.exit(f"{' '.join(program + args)} exited with {done.returncode}: {done.stderr}")
    return done.stdout


def request_lines(args):
    """The request lines the helper would get for one run's points."""
    pid, skip, points = None, "", []
    it = iter(args)
    for arg in it:
        if arg == "--pid":
            pid = next(it)
        elif arg == "--skip":
            skip = next(it)
        elif arg.startswith("--"):
            continue
        else:
            points.append(arg.split(","))
    return [f"{i} {x} {y} {pid}" + (f" {skip}" if skip else "") for i, (x, y) in enumerate(points, 1)]


def main():
    explain, replay, folder, name = sys.argv[1:5]
    if len(sys.argv) > 5 and sys.argv[5]:
        if not shutil.which(sys.argv[5]):
            print(f"skipped: {sys.argv[5]} is not installed")
            sys.exit(77)
        RUNNER.append(sys.argv[5])
    desktop = os.path.join(folder, name + ".json")
    with open(os.path.join(folder, name + ".points"), encoding="utf-8") as f:
        lines = [line for line in f if line.strip()]
    # "# desktop PATH": a desktop kept elsewhere, relative to DIR.
    if lines and lines[0].startswith("# desktop "):
        desktop = os.path.normpath(os.path.join(folder, lines.pop(0)[len("# desktop "):].strip()))
    runs = [line.split() for line in lines if not line.startswith("#")]
    with open(desktop, encoding="utf-8") as f:
        text = f.read()
    secrets = set(re.findall(r'"(SECRET[^"]*)"', text))
    # What a recording kept out reads as eight bullets (docs/recorded-desktop.md).
    if re.search(r'"withheld":\s*true', text):
        secrets.add("\u2022" * 8)

    texts, documents, failures = [], [], []
    for args in runs:
        text = run([explain, desktop], args)
        lines = run([explain, desktop], ["--json"] + args)
        texts.append(text)
        documents.append(lines)
        helper = subprocess.run(
            RUNNER + [replay, desktop], input="\n".join(request_lines(args)) + "\n", capture_output=True, text=True,
            timeout=120).stdout.splitlines()
        explained = [json.loads(line)["reply"] for line in lines.splitlines()]
        text_replies = [line.strip()[len("reply: "):] for line in text.splitlines() if line.strip().startswith("reply: ")]
        if explained != helper or text_replies != helper:
            failures.append(f"replies differ from hitname-replay's for {args}:\n  helper  {helper}\n"
                            f"  json    {explained}\n  text    {text_replies}")
        for secret in secrets:
            if secret in text or secret in lines:
                failures.append(f"{secret!r} printed for {args}")

    text = "\n".join(texts)
    documents = "".join(documents)
    expected_text = os.path.join(folder, name + ".expected")
    expected_json = os.path.join(folder, name + ".expected.json")
    if os.environ.get("HITNAME_UPDATE_GOLDEN") and not RUNNER:
        with open(expected_text, "w", encoding="utf-8") as f:
            f.write(text)
        with open(expected_json, "w", encoding="utf-8") as f:
            f.write(documents)
    else:
        for path, got in ((expected_text, text), (expected_json, documents)):
            with open(path, encoding="utf-8") as f:
                want = f.read()
            if want != got:
                failures.append(f"{path} differs (HITNAME_UPDATE_GOLDEN=1 rewrites it); got:\n{got}")
    if failures:
        sys.exit("\n".join(failures))


main()
