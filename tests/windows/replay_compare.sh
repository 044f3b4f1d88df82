#!/bin/sh
# replay_compare.sh RUNNER REPLAY DESKTOP REQUESTS EXPECTED
# Runs the replay (through RUNNER, e.g. wine, unless empty) on DESKTOP with
# REQUESTS as input and compares its standard output with EXPECTED byte for
# byte. Standard error must stay empty. Exit 77 when RUNNER cannot be run.
set -u
runner="$1" replay="$2" desktop="$3" requests="$4" expected="$5"
if [ -n "$runner" ] && ! command -v "$runner" >/dev/null 2>&1; then
  echo "skipped: $runner is not installed"
  exit 77
fi
out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
# shellcheck disable=SC2086
$runner "$replay" "$desktop" <"$requests" >"$out" 2>"$err"
status=$?
if [ "$status" -ne 0 ]; then
  echo "the replay ended with status $status"; cat "$err"; exit 1
fi
if [ -s "$err" ]; then
  echo "the replay wrote to standard error:"; cat "$err"; exit 1
fi
if ! cmp -s "$out" "$expected"; then
  echo "replies differ from $expected:"; diff "$expected" "$out"; exit 1
fi
echo "$(wc -l <"$out") replies as expected"
