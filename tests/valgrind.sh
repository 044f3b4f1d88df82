#!/bin/sh
# Memcheck over the helper: the in-process test programs, then
# hitname-replay over end-to-end sessions (replies, dropped lines, page
# switching with its waits and the sweep at end of input, SIGTERM during a
# wait, hostile lines, a refused desktop). Any memcheck error or leaked
# block (definite or indirect) fails the run.
#
#   tests/valgrind.sh [BUILD_DIR]      (default: build; a RelWithDebInfo build
#                                       without sanitizers)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$here/.."
build="${1:-$source_dir/build}"
replay="$build/platforms/recorded/hitname-replay"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A plain word list rather than a function, so that a background run is
# valgrind itself and a signal reaches it, not a subshell.
memcheck="valgrind --tool=memcheck --quiet --error-exitcode=99 --leak-check=full
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect --track-origins=yes"

failed=0
check() {  # check NAME EXPECTED_STATUS STATUS
  if [ "$3" -eq "$2" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1 (status $3, expected $2)"
    failed=1
  fi
}

# 1. In-process tests: every platform call, reference and text path of the
#    core, through the recorded backend.
for t in hostile_test describe_test readers_test pages_test hittest_test recorded_test protocol_test clean_test; do
  [ -x "$build/tests/$t" ] || continue
  status=0
  $memcheck "$build/tests/$t" --gtest_brief=1 >"$work/$t.log" 2>&1 || status=$?
  check "$t" 0 "$status"
  [ "$status" -eq 0 ] || tail -40 "$work/$t.log"
done

# 2. hitname-replay end to end.
bundle="$(cd "$source_dir/examples/chromium-like" && pwd)/Browsy.app"
cat >"$work/desktop.json" <<EOF
{
  "windows": [
    {"kCGWindowNumber": 1, "kCGWindowAlpha": 1, "kCGWindowOwnerPID": 100, "kCGWindowOwnerName": "Scribe",
     "kCGWindowBounds": {"X": 0, "Y": 0, "Width": 400, "Height": 400}},
    {"kCGWindowNumber": 2, "kCGWindowAlpha": 1, "kCGWindowOwnerPID": 300, "kCGWindowOwnerName": "Browsy",
     "kCGWindowBounds": {"X": 400, "Y": 0, "Width": 400, "Height": 400}}
  ],
  "apps": {"100": {"name": "Scribe"}, "300": {"name": "Browsy", "bundle": "$bundle"}},
  "elements": {
    "app:100": {"pid": 100, "hits": [{"rect": [0, 0, 200, 400], "element": "save"},
                                     {"rect": [200, 0, 200, 400], "element": "field"}]},
    "win": {"pid": 100, "attributes": {"AXRole": "AXWindow", "AXTitle": "Notes / Draft"}},
    "bar": {"pid": 100, "attributes": {"AXRole": "AXToolbar", "AXTitle": "Formatting", "AXParent": {"element": "win"}}},
    "save": {"pid": 100, "attributes": {"AXRole": "AXButton", "AXTitle": "Save \"now\"", "AXParent": {"element": "bar"},
                                        "AXWindow": {"element": "win"}}},
    "field": {"pid": 100, "attributes": {"AXRole": "AXTextField", "AXValue": "hello", "AXPlaceholderValue": "Search\u2026",
                                         "AXParent": {"element": "win"}, "AXWindow": {"element": "win"}},
              "settable": {"AXValue": true}},
    "app:300": {"pid": 300, "attributes": {"AXManualAccessibility": false, "AXEnhancedUserInterface": false},
                "set": {"AXManualAccessibility": "ok"},
                "hits": [{"rect": [400, 0, 400, 400], "element": "back"}],
                "pageHits": [{"rect": [400, 0, 200, 400], "element": "link"}, {"rect": [600, 0, 200, 400], "element": "back"}],
                "pageDelay": 1},
    "back": {"pid": 300, "attributes": {"AXRole": "AXButton", "AXTitle": "Back"}},
    "page": {"pid": 300, "attributes": {"AXRole": "AXWebArea", "AXTitle": "Docs"}},
    "link": {"pid": 300, "attributes": {"AXRole": "AXLink", "AXTitle": "Home", "AXParent": {"element": "page"}}}
  }
}
EOF

session() {  # session NAME INPUT_FILE
  status=0
  $memcheck "$replay" --trace "$work/trace" "$work/desktop.json" <"$2" >"$work/out" 2>"$work/err" || status=$?
  check "$1" 0 "$status"
  [ "$status" -eq 0 ] || cat "$work/err"
}

printf '1 100 100 999\n2 300 100 999\n3 500 100 999 2\n4 500 100 999\n5 700 100 999\n\n 6 1 2 3\n7 1,5 2 3\n8 -5 -5 999\n9 100 100 100' >"$work/requests"
session "replay: descriptions, page switching, sweep at end of input" "$work/requests"

python3 -c '
import sys
sys.stdout.buffer.write(b"1 2 3 4 " + b"x" * 1000000 + b"\n" + b"\xff" * 100000 + b"\n" + b"2 1 2 3 \x00,\xc3\xa9" + b" 5" * 100000 + b"\n" + "3 1 2 3 \u00e9\u0301\n".encode())
' >"$work/hostile"
session "replay: hostile lines" "$work/hostile"

# SIGTERM while the first request into Browsy waits for web content.
mkfifo "$work/input"
$memcheck "$replay" "$work/desktop.json" <"$work/input" >"$work/signalled" 2>"$work/err" &
helper=$!
exec 3>"$work/input"
printf '0 -5 -5 999\n' >&3
# Once it has answered, it is armed; then a request that waits.
while [ ! -s "$work/signalled" ]; do sleep 0.2; done
printf '1 700 100 999\n' >&3
sleep 0.5
kill -TERM "$helper"
status=0
wait "$helper" || status=$?
exec 3>&-
check "replay: SIGTERM during the wait for web content" 0 "$status"
[ "$status" -eq 0 ] || cat "$work/err"

# A refused desktop: one sentence on standard error, status 2, no leak.
printf '{"windows": [' >"$work/broken.json"
status=0
$memcheck "$replay" "$work/broken.json" </dev/null >/dev/null 2>"$work/err" || status=$?
check "replay: refused desktop" 2 "$status"

exit "$failed"
