#!/bin/sh
# Installs what is missing, builds, and runs every test:
#   1. the normal build in build/ and its whole test suite;
#   2. the GitHub workflows through actionlint (tools/workflow-lint);
#   3. the Linux release (scripts/release.sh, in build-release/): ICU built
#      statically with only the data the code uses (cached in
#      ~/.cache/hitname), the release build, its Unicode tests, a smoke
#      answer, the archive in dist/; then the release helper in the GTK
#      suites of the Linux tests (GTK 3 and GTK 4 widgets, hostile
#      addresses, hostile applications) and the release recorder in the
#      recorder's. With HITNAME_RELEASE_CHROOT=1 the archive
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
# widgets (GTK 3, with another X client's server grab; GTK 4's entry that
# hides its text, live and recorded),
# hostile addresses and full listen backlogs, hostile applications on a real
# accessibility bus (forged and eavesdropped answers), and the release
# recorder in the recorder's suite (no field's content recorded, no
# display): each suite in a private X11 session of its own, side by side.
ninja -C build-release hitname-testapp hitname-testapp4 hitname-grab-server hitname-replay >/dev/null
release_suites="gtk addresses fake gtk4 record-gtk"
# As many at once as there are cores, as ctest runs the others: their
# checks have deadlines, which a starved machine would miss.
rm -f build-release/suite-*.status
echo "$release_suites" | tr ' ' '\n' | xargs -P "$(nproc)" -I SUITE sh -c '
  HITNAME_RECORD=build-release/platforms/linux/hitname-record HITNAME_EXPLAIN=build-release/platforms/linux/hitname-explain \
  HITNAME_REPLAY=build-release/platforms/recorded/hitname-replay \
    tests/linux/run.sh SUITE build-release/platforms/linux/hitname build-release/tests/linux/hitname-testapp \
      build-release/tests/linux/hitname-testapp4 >build-release/suite-SUITE.log 2>&1
  echo $? >build-release/suite-SUITE.status'
failed=""
for suite in $release_suites; do
  cat "build-release/suite-$suite.log"
  [ "$(cat "build-release/suite-$suite.status" 2>/dev/null)" = 0 ] || failed="$failed $suite"
done
[ -z "$failed" ] || { echo "test.sh: the release helper failed the suites:$failed" >&2; exit 1; }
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
