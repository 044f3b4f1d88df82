#!/bin/bash
# Compiles the client and its tests into OUT, then runs test/linux.test.js
# against the Linux helper and the GTK test application in a private X11
# session (tests/linux/session.sh). Exit status 77 (skipped) only when a
# program the session needs is not installed; scripts/setup.sh installs
# them all. CTest runs this as node_client_linux.
#   run-linux-tests.sh HITNAME TESTAPP OUT
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
hitname="$(absolute "$1")"; testapp="$(absolute "$2")"; out="$3"
for program in node Xvfb dbus-daemon openbox xprop; do
  command -v "$program" >/dev/null || { echo "SKIPPED: $program is not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi-bus-launcher is not installed"; exit 77; }
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' ||
  { echo "the Node client needs Node 20 or later, this is $(node --version)" >&2; exit 1; }
tsc="$here/node_modules/typescript/bin/tsc"
[ -f "$tsc" ] || { echo "TypeScript is missing in clients/node: scripts/setup.sh runs npm ci there" >&2; exit 1; }
rm -rf "$out"
node "$tsc" -p "$here" --outDir "$out"

. "$here/../../tests/linux/session.sh"
session_enter node-client || exit 1
cd "$out"
HITNAME_REPLAY=unused HITNAME_LINUX="$hitname" HITNAME_TESTAPP="$testapp" node --test test/linux.test.js
