#!/bin/bash
# Live demo on a real (private, headless) X11 desktop: starts Xvfb, the
# session and accessibility buses, openbox, our GTK test application (and,
# with --chromium, Debian's Chromium on tests/linux/page.html), then lets
# hitname answer requests at their widgets and prints each request line
# beside its reply line.
#   tests/linux/demo.sh [--chromium] [BUILD_DIR]
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
chromium=""
if [ "${1:-}" = "--chromium" ]; then chromium=1; shift; fi
build="${1:-$root/build}"
[ -x "$build/platforms/linux/hitname" ] && [ -x "$build/tests/linux/hitname-testapp" ] || {
  echo "demo: build first (scripts/build.sh $build)" >&2; exit 1; }

. "$root/tests/linux/session.sh"
session_enter demo
/usr/bin/python3 "$root/tests/linux/demo.py" "$build/platforms/linux/hitname" \
  "$build/tests/linux/hitname-testapp" ${chromium:+--chromium}
