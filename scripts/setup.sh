#!/bin/sh
# Installs what building and testing need on Debian 12 (run as root).
# Packages already present are left alone, so this is quick to repeat.
#   setup.sh          everything the test command uses
#   setup.sh --demo   only what building hitname-replay needs (scripts/demo.sh)
set -eu
export DEBIAN_FRONTEND=noninteractive

# Installs those of the packages named that are missing; with a second
# argument "refresh", reads the package lists afresh even if none is.
install_missing() {
  missing=""
  for p in $1; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ] || [ "${2:-}" = refresh ]; then
    apt-get update -qq
  fi
  if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
  fi
}

demo_packages="cmake ninja-build g++ pkg-config libicu-dev nlohmann-json3-dev"
if [ "${1:-}" = --demo ]; then
  install_missing "$demo_packages"
  exit 0
fi
packages="$demo_packages libgtest-dev libgmock-dev libbenchmark-dev python3 clang libc++-14-dev libc++abi-14-dev"
# Unicode test data (NormalizationTest.txt, GraphemeBreakTest.txt) that the
# text tests check against.
packages="$packages unicode-data bzip2"
# The Linux backend and its integration tests: AT-SPI2, xcb, a private X11
# session (Xvfb, session bus, openbox), our GTK test application, Chromium.
packages="$packages libatspi2.0-dev libdbus-1-dev libxcb1-dev libgtk-3-dev xvfb dbus at-spi2-core openbox x11-utils procps python3-pyatspi gir1.2-gtk-3.0 chromium fonts-dejavu-core"
# dbus-python for the fake application's eavesdropper that answers through
# libdbus (tests/linux/fake_app.py careless).
packages="$packages python3-dbus"
# Applications of other toolkits for the Linux tests (GTK 4, Qt 5, Gecko),
# GTK 4 for our GTK 4 test window, GIO for desktop entries.
packages="$packages libglib2.0-dev libgtk-4-dev gnome-calculator keepassxc firefox-esr"
# The Linux release (scripts/release.sh): ICU's Debian source package for the
# static build, Debian's ICU tools (icupkg, genccode) to cut its data down;
# debootstrap for the start on another Debian release
# (tests/release/other_distro.sh).
packages="$packages dpkg-dev icu-devtools binutils debootstrap"
# Sanitizer and fuzz builds (clang's libFuzzer runtime) and memcheck.
packages="$packages clang-14 libclang-rt-14-dev valgrind"
# The Python client's tests (clients/python): pytest, pip to build its
# wheel, venv to install it into a fresh environment, mypy for its types.
packages="$packages python3-pytest python3-pip python3-venv python3-mypy"
# The Node client's tests: Node.js and npm, unless a node is already there
# (a NodeSource build of nodejs conflicts with Debian's npm package). The
# client needs Node 20 or later; Debian 12's own nodejs is 18, on which its
# tests stop with a message saying so.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages="$packages nodejs npm"
fi
# apt-get source needs the source lines of the release this machine runs.
sources=/etc/apt/sources.list.d/hitname-deb-src.sources
refresh=""
if [ ! -f "$sources" ]; then
  # shellcheck disable=SC1091
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  cat >"$sources" <<EOF_SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF_SOURCES
  refresh=refresh
fi
install_missing "$packages" "$refresh"

# The npm packages pinned in package-lock.json files: the TypeScript compiler
# of the Node client (clients/node) and the workflow linter
# (tools/workflow-lint), fetched again only when a lock file has changed
# since the last install.
root="$(cd "$(dirname "$0")/.." && pwd)"
for folder in "$root/clients/node" "$root/tools/workflow-lint"; do
  if ! cmp -s "$folder/package-lock.json" "$folder/node_modules/.installed-lock"; then
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$folder/package-lock.json" "$folder/node_modules/.installed-lock"
  fi
done
