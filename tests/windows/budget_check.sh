#!/bin/sh
# budget_check.sh RUNNER CHECK DESKTOP
# Runs hitname-uia-check (through RUNNER unless empty) on DESKTOP, whose
# window "Slow" answers every call just within UIA's timeout, and times
# each reply. A request pointing into it must stop asking it once its
# calls have waited the application's budget: each such reply comes
# within the request's bound (4 s of waits plus one 0.5 s timeout; 2 s of
# margin for wine), while asking on until the description is complete
# takes several times that. The quick window around them still answers.
# Exit 77 when RUNNER cannot be run.
set -u
runner="$1" check="$2" desktop="$3"
if [ -n "$runner" ] && ! command -v "$runner" >/dev/null 2>&1; then
  echo "skipped: $runner is not installed"
  exit 77
fi
bound_ms=6500
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# The first request (the quick window) is answered once start-up is over:
# every later reply is timed from the one before it.
# shellcheck disable=SC2086
printf '1 850 130 1\n2 320 310 1\n3 330 320 1\n4 850 130 1\n' | $runner "$check" "$desktop" 2>/dev/null |
  while IFS= read -r line; do printf '%s %s\n' "$(date +%s%3N)" "$line"; done >"$out"
cat "$out"
[ "$(wc -l <"$out")" -eq 4 ] || { echo "expected 4 replies"; exit 1; }
status=0
previous=""
while read -r at reply; do
  case "$reply" in
    '{"id":1,'* | '{"id":4,'*)
      case "$reply" in *'"name":"Go"'*) ;; *) echo "the quick window was not named: $reply"; status=1 ;; esac ;;
  esac
  if [ -n "$previous" ]; then
    took=$((at - previous))
    case "$reply" in
      '{"id":2,'* | '{"id":3,'*)
        if [ "$took" -gt "$bound_ms" ]; then
          echo "reply took ${took} ms, over ${bound_ms} ms: $reply"; status=1
        fi ;;
    esac
  fi
  previous="$at"
done <"$out"
[ "$status" -eq 0 ] && echo "replies within ${bound_ms} ms"
exit "$status"
