#!/bin/bash
# Remakes the recorded scene tests/scenes/gtk-testapp.* from a build:
#   tests/linux/record_scene.sh BUILD_DIR
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
. "$here/session.sh"
session_enter scene || exit 1
/usr/bin/python3 "$here/record_scene.py" "$build/platforms/linux/hitname" "$build/platforms/linux/hitname-record" \
  "$build/tests/linux/hitname-testapp" "$here/../scenes/gtk-testapp"
