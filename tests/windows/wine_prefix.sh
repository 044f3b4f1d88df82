#!/bin/sh
# wine_prefix.sh WINE: makes the wine prefix named by WINEPREFIX for the
# tests, once, before they run: wine's first start sets it up, and windows
# are drawn by wine's null graphics driver, which needs no display.
set -u
wine="$1"
command -v "$wine" >/dev/null 2>&1 || exit 0
"$wine" wineboot --init >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# A program that crashes ends at once with a failing status: wine's own
# debugger, started on a crash by default, can hang until the test's
# timeout. The debugger named here exits at once.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d 'cmd /c exit 1' /f >/dev/null 2>&1
# The setting is read when wine's processes start.
wineserver -k 2>/dev/null
exit 0
