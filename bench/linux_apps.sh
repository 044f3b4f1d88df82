#!/bin/bash
# The per-application latency table of docs/linux.md: Calculator, KeePassXC,
# Firefox ESR, Chromium and the GTK 3 test application open in one private
# session under openbox, then bench/linux_apps.py RUNS times (10 rounds of
# its grid each, after two to warm up), each run under the load average it
# was measured at. Take the quietest run.
#   bench/linux_apps.sh [BUILD_DIR] [RUNS]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-3}"
. "$here/../tests/linux/session.sh"
session_enter bench-apps || exit 1
/usr/bin/python3 "$here/linux_apps_start.py" "$build/tests/linux/hitname-testapp"
sleep 5  # the applications settle
for run in $(seq "$runs"); do
  echo "run $run, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  /usr/bin/python3 "$here/linux_apps.py" "$build/platforms/linux/hitname" 10
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
