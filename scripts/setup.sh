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
packages="$packages libatspi2.0-dev libdbus-1-dev libxcb1-dev libgtk-3-dev xvfb dbus at-spi2-core openbox x11-utils procps python3-pyatspi gir1.2-gtk-3.0 chromium fonts-dejavu-core"
# Applications of other toolkits for the Linux tests (GTK 4, Qt 5, Gecko),
# GTK 4 for our GTK 4 test window, GIO for desktop entries.
packages="$packages libglib2.0-dev libgtk-4-dev gnome-calculator keepassxc firefox-esr"
# Sanitizer and fuzz builds (clang's libFuzzer runtime) and memcheck.
packages="$packages clang-14 libclang-rt-14-dev valgrind"
# The Node client's tests: Node.js and npm, unless a node is already there
# (a NodeSource build of nodejs conflicts with Debian's npm package). The
# client needs Node 20 or later; Debian 12's own nodejs is 18, on which its
# tests stop with a message saying so.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages="$packages nodejs npm"
fi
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

# The TypeScript compiler pinned in clients/node/package-lock.json, fetched
# again only when the lock file has changed since the last install.
client="$(cd "$(dirname "$0")/.." && pwd)/clients/node"
if ! cmp -s "$client/package-lock.json" "$client/node_modules/.installed-lock"; then
  (cd "$client" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$client/package-lock.json" "$client/node_modules/.installed-lock"
fi
