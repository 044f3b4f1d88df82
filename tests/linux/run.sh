#!/bin/bash
# Runs one suite of the Linux integration tests in a private session.
#   run.sh gtk|gtk-nowm|chromium|gtk4|keepassxc|firefox|record-gtk|record-chromium|fake|addresses HITNAME [TESTAPP [TESTAPP4]]
# The record suites and gtk4 find hitname-record and hitname-replay in HITNAME_RECORD
# and HITNAME_REPLAY.
# Exit status 77 (skipped) only when a program the suite needs is not
# installed; scripts/setup.sh installs them all.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
suite="$1"; hitname="$2"; testapp="${3:-}"; testapp4="${4:-}"
python=/usr/bin/python3   # Debian's, which has pyatspi

skip() { echo "SKIPPED: $1 (scripts/setup.sh installs it)"; exit 77; }
for program in Xvfb dbus-daemon openbox xprop xwininfo; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi-bus-launcher (at-spi2-core) is not installed"
[ -x "$python" ] && "$python" -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
[ -n "$testapp" ] || skip "the GTK test application was not built (libgtk-3-dev)"
case "$suite" in
  chromium|record-chromium) command -v chromium >/dev/null || skip "chromium is not installed" ;;
  gtk4) [ -n "$testapp4" ] || skip "the GTK 4 test application was not built (libgtk-4-dev)" ;;
  keepassxc) command -v keepassxc >/dev/null && command -v keepassxc-cli >/dev/null || skip "keepassxc is not installed" ;;
  firefox) command -v firefox-esr >/dev/null || skip "firefox-esr is not installed" ;;
  fake|addresses) "$python" -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null || skip "gir1.2-gtk-3.0 is not installed" ;;
esac

[ "$suite" = gtk-nowm ] && export HITNAME_NO_WM=1
. "$here/session.sh"
session_enter linux || exit 1
"$python" "$here/integration.py" "$suite" "$hitname" "$testapp" "$testapp4"
