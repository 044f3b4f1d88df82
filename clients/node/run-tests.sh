#!/bin/sh
# Compiles the client and its tests with the TypeScript pinned in
# package-lock.json into OUT, then runs them with Node's test runner against
# hitname-replay. CTest runs this as the test node_client.
#   run-tests.sh HITNAME_REPLAY OUT
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
replay="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; out="$2"
command -v node >/dev/null || { echo "node is not installed: scripts/setup.sh installs it" >&2; exit 1; }
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' ||
  { echo "the Node client needs Node 20 or later, this is $(node --version)" >&2; exit 1; }
tsc="$here/node_modules/typescript/bin/tsc"
[ -f "$tsc" ] || { echo "TypeScript is missing in clients/node: scripts/setup.sh runs npm ci there" >&2; exit 1; }
rm -rf "$out"
node "$tsc" -p "$here" --outDir "$out"
cd "$out"
HITNAME_REPLAY="$replay" HITNAME_SOURCE_DIR="$(cd "$here/../.." && pwd)" exec node --test test/*.test.js
