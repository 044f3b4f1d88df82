#!/bin/sh
# Builds the Linux release archive and prints its path as the last line:
#   scripts/release.sh [VERSION]        (default: git describe, without a leading v)
# dist/hitname-VERSION-linux-ARCH.tar.gz holds the folder
# hitname-VERSION-linux-ARCH/ with hitname, hitname-explain and hitname-record (stripped,
# executable), README.txt and ICU's licence; dist/….tar.gz.sha256 is its
# SHA-256 in sha256sum's format. The programs link ICU statically with only
# the data the code uses (tools/icu) and the C++ runtime statically; of the
# machine they need glibc and the desktop's own accessibility (AT-SPI,
# D-Bus, GLib) and X11 (xcb) libraries: docs/linux.md.
#
# Before anything is packed the build is checked: the Unicode tests,
# Unicode's reference data included, against the static ICU; the shared
# libraries the programs need; the helper answering requests. Progress goes
# to stderr. The release workflow (.github/workflows/release.yml) runs this
# script, and so does scripts/test.sh.
set -eu
cd "$(dirname "$0")/.."
root="$PWD"
version="${1:-$(git describe --tags --always --dirty 2>/dev/null || echo dev)}"
version="${version#v}"
arch="$(uname -m)"
name="hitname-$version-linux-$arch"
build="build-release"

for data in /usr/share/unicode/NormalizationTest.txt.bz2 /usr/share/unicode/auxiliary/GraphemeBreakTest.txt; do
  [ -f "$data" ] || { echo "release.sh: $data is missing (scripts/setup.sh installs unicode-data)" >&2; exit 1; }
done

icu="$(tools/icu/build_static_linux.sh)"
# The optimisation the tests run with (-O2); the debug information is
# stripped from what is packed.
# A build folder configured against another ICU starts over: CMake keeps
# the libraries it found.
if [ "$(cat "$build/.icu-prefix" 2>/dev/null)" != "$icu" ]; then
  rm -rf "$build"
  mkdir -p "$build"
  echo "$icu" >"$build/.icu-prefix"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHITNAME_PORTABLE=ON \
  -DHITNAME_WERROR=ON -DHITNAME_BENCH=OFF -DICU_ROOT="$icu" >/dev/null
ninja -C "$build" hitname hitname-explain hitname-record unicode_test >&2

helper="$build/platforms/linux/hitname"
recorder="$build/platforms/linux/hitname-record"
explainer="$build/platforms/linux/hitname-explain"
"$build/tests/unicode_test" --gtest_brief=1 >&2

# Only libraries every Linux desktop with accessibility has: glibc (with
# its loader), AT-SPI with its D-Bus and GLib, and xcb. No ICU, no
# libstdc++.
allowed=" libc.so.6 libm.so.6 ld-linux-x86-64.so.2 ld-linux-aarch64.so.1 libatspi.so.0 libdbus-1.so.3 libglib-2.0.so.0 libgobject-2.0.so.0 libgio-2.0.so.0 libxcb.so.1 "
for program in "$helper" "$explainer" "$recorder"; do
  for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case "$allowed" in
      *" $library "*) ;;
      *) echo "release.sh: $program needs $library, which the machine may not have" >&2; exit 1 ;;
    esac
  done
done
glibc="$(objdump -T "$helper" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)"
echo "hitname needs (ldd), glibc ${glibc#GLIBC_} or later:" >&2
ldd "$helper" >&2

# Without a display or an accessibility bus every point has no target: one
# reply per well-formed request, nothing on stderr, exit status 0.
printf '1 10 10 0\nnot a request\n2 10 10 0' >"$build/smoke-requests.txt"
env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS \
  "$helper" <"$build/smoke-requests.txt" >"$build/smoke-replies.txt" 2>"$build/smoke-stderr.txt"
printf '{"id":1,"target":null}\n{"id":2,"target":null}\n' | cmp -s - "$build/smoke-replies.txt" \
  || { echo "release.sh: unexpected replies:" >&2; cat "$build/smoke-replies.txt" >&2; exit 1; }
[ ! -s "$build/smoke-stderr.txt" ] || { echo "release.sh: hitname wrote to stderr" >&2; exit 1; }

stage="dist/$name"
rm -rf "$stage" "dist/$name.tar.gz" "dist/$name.tar.gz.sha256"
mkdir -p "$stage"
for program in "$helper" "$explainer" "$recorder"; do
  strip --strip-all -o "$stage/$(basename "$program")" "$program"
  chmod 755 "$stage/$(basename "$program")"
done
cp "$icu/share/LICENSE-ICU" "$stage/LICENSE-ICU"
cat >"$stage/README.txt" <<TEXT
hitname $version for Linux ($arch)

hitname         the helper (below)
hitname-explain says why the helper answers what it does at given points
                (hitname-explain X,Y ...; --json for programs)
hitname-record  records what the helper sees at given points, for bug reports
LICENSE-ICU     the licence of ICU, which the programs contain

Needs glibc ${glibc#GLIBC_} or later, an X11 session and the desktop's
accessibility libraries (libatspi, libdbus-1, GLib, libxcb). ICU and the C++
runtime are linked in. Verify the download from the folder that holds both
the archive and its .sha256 file (sha256sum reads the name from it):
  sha256sum -c $name.tar.gz.sha256

The protocol. The parent starts hitname with no arguments and writes one
request line per question to its standard input:
  id x y ownPid [skip]
fields separated by single spaces: id a signed 64-bit decimal integer, x and
y the point in pixels of the X11 root window (y downwards; as strtod reads
them), ownPid the parent's own pid (its own windows have no target), skip an
optional comma-separated list of window numbers to look through. A line that
does not fit gets no reply. Each well-formed line gets one compact JSON line
on standard output, in order, flushed at its line feed:
  {"id":1,"target":null}
  {"id":1,"target":{"app":"…","window":"…","name":"…","role":"…","context":"…"}}
with only the keys that apply (app is always there). An edit field is named
by its label, never by its content; a password is never shown. hitname
writes nothing else and nothing on standard error. The whole protocol is in
README.md and docs/service.md of the source, what Linux needs in
docs/linux.md.
TEXT
# Reproducible: sorted, owned by root, dated by the last commit, no gzip
# time stamp.
epoch="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C dist -cf - "$name" \
  | gzip -9n >"dist/$name.tar.gz"
tar -tvzf "dist/$name.tar.gz" | grep -q "^-rwxr-xr-x .* $name/hitname$" \
  || { echo "release.sh: the archive lost the executable bit" >&2; exit 1; }
(cd dist && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
rm -rf "$stage"
echo "hitname $(stat -c %s "$helper") bytes unstripped, $(tar -xzOf "dist/$name.tar.gz" "$name/hitname" | wc -c) stripped;" \
  "archive $(stat -c %s "dist/$name.tar.gz") bytes" >&2
# The sizes docs/linux.md gives (measured on x86_64) must be those of this
# build (within 10%), so that they cannot go stale unnoticed.
check_size() {
  documented="$(sed -n "s|^ *$1 *\([0-9.]*\) MB.*|\1|p" docs/linux.md | head -n 1)"
  [ -n "$documented" ] || { echo "release.sh: docs/linux.md gives no size for $1" >&2; exit 1; }
  awk -v d="$documented" -v b="$2" 'BEGIN { m = b / 1e6; exit !(m >= d * 0.9 && m <= d * 1.1) }' \
    || { echo "release.sh: docs/linux.md gives $1 as $documented MB; built: $2 bytes" >&2; exit 1; }
}
if [ "$arch" = x86_64 ]; then
  check_size "dist/hitname-VERSION-linux-x86_64.tar.gz" "$(stat -c %s "dist/$name.tar.gz")"
  check_size "hitname" "$(tar -xzOf "dist/$name.tar.gz" "$name/hitname" | wc -c)"
  check_size "hitname-explain" "$(tar -xzOf "dist/$name.tar.gz" "$name/hitname-explain" | wc -c)"
  check_size "hitname-record" "$(tar -xzOf "dist/$name.tar.gz" "$name/hitname-record" | wc -c)"
fi
echo "$root/dist/$name.tar.gz"
