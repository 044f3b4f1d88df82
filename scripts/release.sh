#!/bin/sh
# Builds the Linux release archive and prints its path as the last line:
#   scripts/release.sh [VERSION]        (default: git describe, without a leading v)
# dist/hitname-VERSION-linux-ARCH.tar.gz holds the folder
# hitname-VERSION-linux-ARCH/ with hitname and hitname-record (stripped,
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
ninja -C "$build" hitname hitname-record unicode_test >&2

helper="$build/platforms/linux/hitname"
recorder="$build/platforms/linux/hitname-record"
"$build/tests/unicode_test" --gtest_brief=1 >&2

# Only libraries every Linux desktop with accessibility has: glibc (with
# its loader), AT-SPI with its D-Bus and GLib, and xcb. No ICU, no
# libstdc++.
allowed=" libc.so.6 libm.so.6 ld-linux-x86-64.so.2 ld-linux-aarch64.so.1 libatspi.so.0 libdbus-1.so.3 libglib-2.0.so.0 libgobject-2.0.so.0 libgio-2.0.so.0 libxcb.so.1 "
for program in "$helper" "$recorder"; do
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
for program in "$helper" "$recorder"; do
  strip --strip-all -o "$stage/$(basename "$program")" "$program"
  chmod 755 "$stage/$(basename "$program")"
done
cp "$icu/share/LICENSE-ICU" "$stage/LICENSE-ICU"
cat >"$stage/README.txt" <<TEXT
hitname $version for Linux ($arch)

hitname       the helper: one request line per question on standard input,
              one JSON reply line on standard output (protocol: README.md of
              the source)
hitname-record  records what the helper sees at given points, for bug reports
LICENSE-ICU   the licence of ICU, which both programs contain

Needs glibc ${glibc#GLIBC_} or later, an X11 session and the desktop's
accessibility libraries (libatspi, libdbus-1, GLib, libxcb). ICU and the C++
runtime are linked in. Verify the download with:
  sha256sum -c $name.tar.gz.sha256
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
echo "$root/dist/$name.tar.gz"
