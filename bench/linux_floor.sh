#!/bin/bash
# What GTK 3 costs by itself: only the point queries of each benchmark
# point, beside hitname and a plain pyatspi client (bench/linux_floor.py).
# Builds hitname and the floor client (cc and libdbus-1-dev, as
# scripts/setup.sh installs them).
#   bench/linux_floor.sh [BUILD_DIR]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" hitname hitname-testapp >/dev/null
mkdir -p "$build/bench"
# shellcheck disable=SC2046
cc -std=c11 -O2 -Wall -Wextra -o "$build/bench/linux_floor" "$root/bench/linux_floor.c" $(pkg-config --cflags --libs dbus-1)

. "$root/tests/linux/session.sh"
session_enter floor
/usr/bin/python3 "$root/bench/linux_floor.py" "$build/platforms/linux/hitname" \
  "$build/tests/linux/hitname-testapp" "$build/bench/linux_floor"
