#!/bin/sh
# Installs what is missing, builds, and runs every test:
#   1. the normal build in build/ and its whole test suite;
#   2. the GitHub workflows through actionlint (tools/workflow-lint);
#   3. the Linux release (scripts/release.sh, in build-release/): ICU built
#      statically with only the data the code uses (cached in
#      ~/.cache/hitname), the release build, its Unicode tests, a smoke
#      answer, the archive in dist/; then the release helper in the GTK
#      suite of the Linux tests. With HITNAME_RELEASE_CHROOT=1 the archive
#      is also started on Debian 13 in a chroot
#      (tests/release/other_distro.sh, about 100 MB downloaded once);
#   4. the whole suite again under AddressSanitizer and
#      UndefinedBehaviorSanitizer, in build-sanitize/;
#   5. each fuzz target for HITNAME_FUZZ_SECONDS (default 60) seconds,
#      built with clang in build-fuzz/ (fuzz/run.sh);
#   6. memcheck over the in-process tests and end-to-end sessions of the
#      normal build (tests/valgrind.sh);
#   7. the Windows build, cross-compiled with mingw-w64 into build-windows/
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

tools/workflow-lint/lint.sh
archive="$(scripts/release.sh)"
# The release helper (static ICU with the cut-down data) against real GTK
# widgets in a private X11 session.
ninja -C build-release hitname-testapp hitname-grab-server >/dev/null
tests/linux/run.sh gtk build-release/platforms/linux/hitname build-release/tests/linux/hitname-testapp
if [ "${HITNAME_RELEASE_CHROOT:-0}" = 1 ]; then
  tests/release/other_distro.sh "$archive"
fi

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
