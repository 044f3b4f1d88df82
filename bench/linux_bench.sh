#!/bin/bash
# Latency and round trips of hitname on a real Linux desktop, beside a
# plain pyatspi client. Builds hitname first; needs what scripts/setup.sh
# installs plus strace.
#   bench/linux_bench.sh [BUILD_DIR]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
command -v strace >/dev/null || { echo "linux_bench: strace is not installed (apt-get install strace)" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" hitname hitname-testapp hitname-linux-counts >/dev/null

. "$root/tests/linux/session.sh"
session_enter bench
/usr/bin/python3 "$root/bench/linux_bench.py" "$build/platforms/linux/hitname" \
  "$build/tests/linux/hitname-testapp" "$build/bench/hitname-linux-counts"
