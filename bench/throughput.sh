#!/bin/sh
# Throughput of the request loop: hitname-replay on an untrusted desktop
# (parse, trust query, reply) against hitname-echo (read a line, write a
# fixed reply), both over the same 1,000,000 request lines. Prints the
# ratio of the mean times; the goal is at most 1.3.
#
# Usage: bench/throughput.sh [BUILD_DIR] [LINES]
set -eu
cd "$(dirname "$0")/.."
build="${1:-build}"
lines="${2:-1000000}"
ninja -C "$build" hitname-replay hitname-echo >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '{"trusted": false}\n' >"$work/desktop.json"
python3 - "$lines" >"$work/requests.txt" <<'PY'
import random, sys
random.seed(7)
out = []
for i in range(int(sys.argv[1])):
    x = f"{random.uniform(0, 3840):.{random.randint(0, 3)}f}"
    y = f"{random.uniform(0, 2160):.{random.randint(0, 3)}f}"
    line = f"{i} {x} {y} {random.randint(100, 99999)}"
    skip = random.randint(0, 3)
    if skip:
        line += " " + ",".join(str(random.randint(1, 20000)) for _ in range(skip))
    out.append(line)
sys.stdout.write("\n".join(out) + "\n")
PY

replay="$build/platforms/recorded/hitname-replay $work/desktop.json"
echo="$build/bench/hitname-echo"
# Each reply really travels through a pipe to a reader, as to a parent.
helper_cmd="$replay <$work/requests.txt | cat >/dev/null"
echo_cmd="$echo <$work/requests.txt | cat >/dev/null"

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
    -n helper "$helper_cmd" -n echo "$echo_cmd" >&2
  python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"helper {r['helper']:.3f} s, echo {r['echo']:.3f} s, ratio {r['helper'] / r['echo']:.2f}")
PY
else
  python3 - "$helper_cmd" "$echo_cmd" <<'PY'
import subprocess, sys, time
def best(cmd):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(cmd, shell=True, check=True)
        times.append(time.perf_counter() - start)
    return min(times)
h, e = best(sys.argv[1]), best(sys.argv[2])
print(f"helper {h:.3f} s, echo {e:.3f} s (best of 5), ratio {h / e:.2f}")
PY
fi
