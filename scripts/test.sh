#!/bin/sh
# Installs what is missing, builds, and runs every test:
#   1. the normal build in build/ and its whole test suite;
#   2. the whole suite again under AddressSanitizer and
#      UndefinedBehaviorSanitizer, in build-sanitize/;
#   3. each fuzz target for HITNAME_FUZZ_SECONDS (default 60) seconds,
#      built with clang in build-fuzz/ (fuzz/run.sh);
#   4. memcheck over the in-process tests and end-to-end sessions of the
#      normal build (tests/valgrind.sh);
#   5. the Windows build, cross-compiled with mingw-w64 into build-windows/
#      (scripts/build_windows.sh; the first run on a machine also builds
#      ICU for Windows), and its tests under wine (docs/windows.md).
# Any failure, sanitizer report, fuzz finding or leak fails the command, and
# so does any compiler warning in our code (HITNAME_WERROR, off for plain
# builds). scripts/build_matrix.sh builds every build type with both
# compilers; it is too slow to run here.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DHITNAME_WERROR=ON
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHITNAME_SANITIZE=ON -DHITNAME_BENCH=OFF -DHITNAME_WERROR=ON >/dev/null
ninja -C build-sanitize
ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"

fuzz/run.sh "${HITNAME_FUZZ_SECONDS:-60}"
tests/valgrind.sh build

scripts/build_windows.sh build-windows >/dev/null
ctest --test-dir build-windows --output-on-failure -j"$(nproc)"
