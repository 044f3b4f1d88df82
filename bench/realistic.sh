#!/bin/sh
# Whole-process benchmark over a realistic recorded desktop: eleven windows
# (eight applications with deep trees, one of them Chromium-like, the menu
# bar, the parent's own panel, an invisible overlay and a dock), and COUNT
# random points over the screen. Prints requests per second (best of 3,
# replies read through a pipe) and platform calls per request (lines of
# --trace divided by requests), with the calls per operation, and the calls
# that cross into another process by kind (a batched attribute read counts
# one). Runs a second time with every application refusing batched reads
# (the literal one-read-per-attribute sequence) and checks that replies,
# set calls and sleeps are the same both ways.
#
# Usage: bench/realistic.sh [BUILD_DIR] [COUNT]
set -eu
cd "$(dirname "$0")/.."
build="${1:-build}"
count="${2:-20000}"
ninja -C "$build" hitname-replay >/dev/null
replay="$build/platforms/recorded/hitname-replay"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 bench/realistic_desktop.py "$work/desktop.json" "$work/requests.txt" "$count" \
  "$(pwd)/examples/chromium-like"

"$replay" --trace "$work/trace.jsonl" "$work/desktop.json" <"$work/requests.txt" >"$work/replies.txt"
python3 - "$work/desktop.json" "$work/literal.json" <<'PY'
import json, sys
desktop = json.load(open(sys.argv[1]))
for app in desktop.get("apps", {}).values():
    app["refusesBatchedReads"] = True
json.dump(desktop, open(sys.argv[2], "w"))
PY
"$replay" --trace "$work/literal-trace.jsonl" "$work/literal.json" <"$work/requests.txt" >"$work/literal-replies.txt"

python3 - "$replay" "$work" "$count" <<'PY'
import collections, json, subprocess, sys, time
replay, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
replies = [json.loads(line) for line in open(f"{work}/replies.txt")]
assert len(replies) == count, f"{len(replies)} replies for {count} requests"
targets = sum(1 for r in replies if r["target"])
ops = collections.Counter(json.loads(line)["op"] for line in open(f"{work}/trace.jsonl"))
calls = sum(ops.values())

# Calls answered by another process, by kind.
KINDS = {
    "attribute reads": ("AXUIElementCopyAttributeValue", "AXUIElementCopyMultipleAttributeValues"),
    "position queries": ("AXUIElementCopyElementAtPosition",),
    "settability queries": ("AXUIElementIsAttributeSettable",),
    "set calls": ("AXUIElementSetAttributeValue",),
    "window list": ("CGWindowListCopyWindowInfo",),
}

REFUSED = -25208  # kAXErrorNotImplemented: the application refused the batched read

def crossing(trace):
    ops = collections.Counter()
    for line in open(trace):
        call = json.loads(line)
        refused = call["op"] == "AXUIElementCopyMultipleAttributeValues" and call.get("code") == REFUSED
        ops["refused" if refused else call["op"]] += 1
    counts = {kind: sum(ops[op] for op in names) for kind, names in KINDS.items()}
    counts["refused batched reads"] = ops["refused"]
    return counts

def effects(trace):
    return [line for line in open(trace)
            if json.loads(line)["op"] in ("AXUIElementSetAttributeValue", "usleep")]

assert open(f"{work}/replies.txt").read() == open(f"{work}/literal-replies.txt").read(), \
    "batched and single reads give different replies"
assert effects(f"{work}/trace.jsonl") == effects(f"{work}/literal-trace.jsonl"), \
    "batched and single reads give different set calls or sleeps"

def run(desktop):
    start = time.perf_counter()
    subprocess.run(f"{replay} {work}/{desktop} <{work}/requests.txt | cat >/dev/null",
                   shell=True, check=True)
    return time.perf_counter() - start

best = min(run("desktop.json") for _ in range(3))
literal_best = min(run("literal.json") for _ in range(3))
print(f"{count} requests, {targets} with a target")
print(f"{count / best:,.0f} requests/s (best of 3: {best:.3f} s); "
      f"one read per attribute: {count / literal_best:,.0f} requests/s ({literal_best:.3f} s)")
print(f"{calls / count:.1f} platform calls per request ({calls} in all)")
for op, n in ops.most_common():
    print(f"  {n / count:7.2f}  {op}")
batched, literal = crossing(f"{work}/trace.jsonl"), crossing(f"{work}/literal-trace.jsonl")
print("calls into other processes per request: batched / one read per attribute")
print("(in all: without the refused batched reads, which a core that never batches does not make)")
print(f"  {sum(batched[k] for k in KINDS) / count:7.2f} / {sum(literal[k] for k in KINDS) / count:7.2f}  in all")
for kind in list(KINDS) + ["refused batched reads"]:
    print(f"  {batched[kind] / count:7.2f} / {literal[kind] / count:7.2f}  {kind}")
print("replies, set calls and sleeps identical both ways")
PY
