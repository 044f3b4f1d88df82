#!/bin/sh
# Starts the Linux release on another Debian release than the one it was
# built on: unpacks the archive scripts/release.sh made into a minimal
# Debian 13 (trixie) made with debootstrap, which has another glibc, another
# libstdc++ and another ICU (none installed at all), and asks it questions.
#   tests/release/other_distro.sh ARCHIVE
# The root gets only what a desktop has anyway: the AT-SPI, D-Bus, GLib
# and xcb libraries. Without a display or an accessibility bus every reply
# has no target, which shows that the helper starts and answers. Needs root
# and Debian's archive (about 100 MB the first time; the root is kept in
# $HITNAME_CACHE, default ~/.cache/hitname). scripts/test.sh runs this when
# HITNAME_RELEASE_CHROOT=1.
set -eu
archive="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
suite="${HITNAME_CHROOT_SUITE:-trixie}"
cache="${HITNAME_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hitname}"
root="$cache/chroot-$suite"
libraries="libatspi2.0-0t64,libdbus-1-3,libglib2.0-0t64,libxcb1"

if [ ! -f "$root/.complete" ]; then
  rm -rf "$root"
  mkdir -p "$cache"
  debootstrap --variant=minbase --include="$libraries" "$suite" "$root" http://deb.debian.org/debian >&2
  touch "$root/.complete"
fi
if ls "$root"/usr/lib/*/libicu* >/dev/null 2>&1; then
  echo "other_distro.sh: $root has ICU installed; it must not" >&2
  exit 1
fi

rm -rf "$root/opt/hitname"
mkdir -p "$root/opt/hitname"
tar -xzf "$archive" -C "$root/opt/hitname" --strip-components=1
echo "$(sed -n 's/^PRETTY_NAME=//p' "$root/etc/os-release" | tr -d '"'), glibc $(chroot "$root" ldd --version | sed -n '1s/.* //p'):" >&2
chroot "$root" ldd /opt/hitname/hitname >&2

# An empty environment: no display, no session bus, no accessibility bus.
status=0
replies="$(printf '1 10 10 0\nnot a request\n2 -5 7.5 0\n' \
  | env -i "$(command -v chroot)" "$root" /opt/hitname/hitname 2>"$cache/other-distro-stderr.txt")" || status=$?
expected='{"id":1,"target":null}
{"id":2,"target":null}'
if [ "$status" -ne 0 ] || [ "$replies" != "$expected" ] || [ -s "$cache/other-distro-stderr.txt" ]; then
  echo "other_distro.sh: unexpected answer on $suite (exit status $status):" >&2
  printf '%s\n' "$replies" >&2
  cat "$cache/other-distro-stderr.txt" >&2
  exit 1
fi
printf '%s\n' "$replies"
echo "hitname started and answered on $suite" >&2
