#!/bin/sh
# Installs what building and testing need on Debian 12 (run as root).
# Packages already present are left alone, so this is quick to repeat.
set -eu
packages="cmake ninja-build g++ pkg-config libicu-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev python3 clang libc++-14-dev libc++abi-14-dev"
# Unicode test data (NormalizationTest.txt, GraphemeBreakTest.txt) that the
# text tests check against.
packages="$packages unicode-data bzip2"
# The Linux backend and its integration tests: AT-SPI2, xcb, a private X11
# session (Xvfb, session bus, openbox), our GTK test application, Chromium.
packages="$packages libatspi2.0-dev libxcb1-dev libgtk-3-dev xvfb dbus at-spi2-core openbox x11-utils procps python3-pyatspi chromium fonts-dejavu-core"
# Sanitizer and fuzz builds (clang's libFuzzer runtime) and memcheck.
packages="$packages clang-14 libclang-rt-14-dev valgrind"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
