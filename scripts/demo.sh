#!/bin/sh
# Builds hitname-replay alone (in build-demo/, without the tests and
# benchmarks) and runs it on the bundled example desktop. Installs only the
# compiler, CMake, Ninja, ICU and the JSON library; scripts/test.sh installs
# the rest.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh --demo
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHITNAME_TESTS=OFF -DHITNAME_BENCH=OFF >/dev/null
ninja -C build-demo hitname-replay >/dev/null
build-demo/platforms/recorded/hitname-replay examples/desktop.json < examples/requests.txt
