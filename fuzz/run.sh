#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on, libc++ for the project's own code) into
# build-fuzz/ and runs each for SECONDS (default 60).
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# The growing corpus lives in build-fuzz/corpus/<target>, seeded from
# fuzz/corpus/<target>. An input that crashes, leaks or hangs is written to
# fuzz/regressions/<target>/, where the normal build's test
# fuzz_regressions_<target> replays it from then on; the script then fails.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets="${*:-request_line clean describe}"
dir=build-fuzz

CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
  -DHITNAME_SANITIZE=ON -DHITNAME_FUZZ=ON -DHITNAME_TESTS=OFF -DHITNAME_BENCH=OFF -DHITNAME_WERROR=ON >/dev/null
# shellcheck disable=SC2086
ninja -C "$dir" $(for t in $targets; do printf '%s_fuzz ' "$t"; done)

failed=""
for t in $targets; do
  mkdir -p "$dir/corpus/$t" "fuzz/regressions/$t"
  log="$dir/$t.log"
  status=0
  "$dir/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="fuzz/regressions/$t/" \
    "$dir/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz $t: ${seconds}s, ${runs:-?} runs, exit $status"
  if [ "$status" -ne 0 ]; then
    grep -E 'ERROR|violated|SUMMARY|Test unit written' "$log" || tail -20 "$log"
    failed="$failed $t"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz: findings in:$failed (inputs kept under fuzz/regressions/)" >&2
  exit 1
fi
