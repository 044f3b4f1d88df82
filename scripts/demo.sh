#!/bin/sh
# Builds the helper and runs it on the bundled example desktop.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build >/dev/null
build/platforms/recorded/hitname-replay examples/desktop.json < examples/requests.txt
