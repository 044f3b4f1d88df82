#!/bin/sh
# Builds every configuration a user may pick: Debug, Release,
# RelWithDebInfo and MinSizeRel, with g++ and with clang++, warnings as
# errors, each into build-matrix/<compiler>-<type>/, which is deleted once
# it builds. Slow (eight whole builds), so not part of scripts/test.sh.
#
#   scripts/build_matrix.sh [JOBS] [CMAKE_ARGS...]     # default: 2 jobs
#
# Prints one line per configuration and fails if any failed; the log of a
# failed one stays in build-matrix/<compiler>-<type>.log.
set -eu
cd "$(dirname "$0")/.."
jobs="${1:-2}"
[ $# -gt 0 ] && shift
types="${HITNAME_MATRIX_TYPES:-Release MinSizeRel Debug RelWithDebInfo}"
compilers="${HITNAME_MATRIX_COMPILERS:-g++ clang++}"
mkdir -p build-matrix
failed=""
for cxx in $compilers; do
  for type in $types; do
    dir="build-matrix/$cxx-$type"
    log="$dir.log"
    start=$(date +%s)
    if CXX="$cxx" cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DHITNAME_WERROR=ON "$@" >"$log" 2>&1 &&
       ninja -C "$dir" -j"$jobs" -k 0 >>"$log" 2>&1; then
      echo "$cxx $type: built in $(( $(date +%s) - start )) s"
      rm -rf "$dir" "$log"
    else
      echo "$cxx $type: FAILED, see $log"
      failed="$failed $cxx-$type"
    fi
  done
done
[ -z "$failed" ] || { echo "build matrix: failed:$failed" >&2; exit 1; }
