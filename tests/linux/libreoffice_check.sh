#!/bin/bash
# LibreOffice Writer answered by hitname in a private X11 session. Outside
# the test command: LibreOffice is large. Installs libreoffice-writer (and
# its GTK 3 plugin, through which it joins the accessibility bus) when
# missing, then prints the replies and their times for a fresh Writer.
#   tests/linux/libreoffice_check.sh [BUILD_DIR]
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
if ! command -v lowriter >/dev/null || ! dpkg-query -W libreoffice-gtk3 >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends libreoffice-writer libreoffice-gtk3 >/dev/null
fi
ninja -C "$build" hitname >/dev/null
. "$root/tests/linux/session.sh"
session_enter libreoffice
HITNAME="$build/platforms/linux/hitname" /usr/bin/python3 "$root/tests/linux/libreoffice_check.py"
