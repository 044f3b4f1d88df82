#!/bin/sh
# Builds the macOS release archive on a Mac and prints its path as the last
# line (the counterpart of scripts/release.sh, run by the macOS and release
# workflows):
#   scripts/release_macos.sh [VERSION]      (default: git describe, without a leading v)
# dist/hitname-VERSION-macos-universal.tar.gz holds the folder of the same
# name with hitname, hitname-explain and hitname-record (universal: arm64 and x86_64, macOS
# 12 or later), README.txt and ICU's licence; dist/….tar.gz.sha256 is its
# SHA-256. ICU is linked statically with only the data the code uses: built
# by tools/icu/build_static_macos.sh into $HITNAME_MACOS_ICU (default
# ./icu-universal) unless built there from the same filter and scripts.
# Needs Xcode's command line tools, CMake, Ninja, pkg-config, nlohmann-json
# and GoogleTest (the Unicode tests run against that ICU first).
#
# Checked before packing: both slices in each program, the minimum macOS
# of each slice, no library outside the system, hitname at most 4 MiB, and
# each slice the machine can run answering requests.
set -eu
cd "$(dirname "$0")/.."
root="$PWD"
version="${1:-$(git describe --tags --always --dirty 2>/dev/null || echo dev)}"
version="${version#v}"
name="hitname-$version-macos-universal"
minimum="${MACOSX_DEPLOYMENT_TARGET:-12.0}"
export MACOSX_DEPLOYMENT_TARGET="$minimum"
icu="${HITNAME_MACOS_ICU:-$root/icu-universal}"
limit=$((4 * 1024 * 1024))
fail() { echo "release_macos.sh: $*" >&2; exit 1; }

# Built again whenever the filter, the ICU version or the way it is built
# changed since.
key="$(cat tools/icu/data-filter.json tools/icu/filter_package.py tools/icu/build_static_macos.sh \
  | shasum -a 256 | cut -c1-12)-$minimum"
if [ "$(cat "$icu/.key" 2>/dev/null)" != "$key" ]; then
  rm -rf "$icu"
  tools/icu/build_static_macos.sh "$icu" >&2
  echo "$key" >"$icu/.key"
fi

# The Unicode tests, Unicode's reference data included where the machine
# has it, against the static ICU with the cut-down data: the native slice
# only, as Homebrew's GoogleTest has no other.
cmake -S . -B build-icu-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHITNAME_WERROR=ON \
  -DHITNAME_BENCH=OFF -DICU_ROOT="$icu" >&2
cmake --build build-icu-test --target unicode_test >&2
build-icu-test/tests/unicode_test --gtest_brief=1 >&2

cmake -S . -B build-universal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_OSX_ARCHITECTURES="arm64;x86_64" -DCMAKE_OSX_DEPLOYMENT_TARGET="$minimum" \
  -DHITNAME_TESTS=OFF -DHITNAME_BENCH=OFF -DHITNAME_PORTABLE=ON -DHITNAME_WERROR=ON \
  -DICU_ROOT="$icu" >&2
cmake --build build-universal --target hitname hitname-explain hitname-record >&2

programs="build-universal/platforms/macos/hitname build-universal/platforms/macos/hitname-explain build-universal/platforms/macos/hitname-record"
for program in $programs; do
  lipo "$program" -verify_arch arm64 x86_64 || fail "$program lacks a slice"
  # Each slice on its own: a check of the whole file passes when either does.
  for arch in arm64 x86_64; do
    lipo "$program" -thin "$arch" -output "build-universal/slice-$arch"
    found="$(vtool -show-build "build-universal/slice-$arch" | awk '$1 == "minos" { print $2 }')"
    [ "$found" = "$minimum" ] || fail "$program ($arch) is for macOS ${found:-?}, not $minimum"
    echo "$program ($arch): minos $found, $(stat -f %z "build-universal/slice-$arch") bytes" >&2
  done
  if otool -L "$program" | grep -E -q "homebrew|/usr/local|libicu"; then
    otool -L "$program" >&2
    fail "$program links a library users do not have"
  fi
done
helper=build-universal/platforms/macos/hitname
size="$(stat -f %z "$helper")"
echo "hitname: $size bytes universal (limit $limit)" >&2
[ "$size" -le "$limit" ] || fail "hitname is $size bytes, over $limit"

# Without accessibility trust (the usual case on a runner) every target is
# null; with it, a target object is as right.
slices=arm64
if arch -x86_64 /usr/bin/true 2>/dev/null; then slices="arm64 x86_64"; fi
for slice in $slices; do
  printf '1 10 10 0\n' | arch "-$slice" "$helper" >build-universal/reply.txt
  grep -q '^{"id":1,"target":' build-universal/reply.txt || fail "the $slice slice did not answer"
done

stage="dist/$name"
rm -rf "$stage" "dist/$name.tar.gz" "dist/$name.tar.gz.sha256"
mkdir -p "$stage"
for program in $programs; do
  cp "$program" "$stage/"
  chmod 755 "$stage/$(basename "$program")"
done
cp "$icu/share/LICENSE-ICU" "$stage/LICENSE-ICU"
cat >"$stage/README.txt" <<TEXT
hitname $version for macOS $minimum or later (universal: arm64 and x86_64)

hitname         the helper: one request line per question on standard input,
                one JSON reply line on standard output
hitname-explain says why the helper answers what it does at given points
                (hitname-explain X,Y ...; --json for programs)
hitname-record  records what the helper sees at given points, for bug reports
LICENSE-ICU     the licence of ICU, which the programs contain

Put hitname in your app's Contents/MacOS or Contents/Helpers and sign it
with the app (codesign with your identity and the hardened runtime); it
needs the user's Accessibility permission. Nothing else: ICU is linked in.
Verify the download with:
  shasum -a 256 -c $name.tar.gz.sha256
TEXT
(cd dist && COPYFILE_DISABLE=1 tar --uid 0 --gid 0 -czf "$name.tar.gz" "$name")
tar -tvzf "dist/$name.tar.gz" | grep -q "^-rwxr-xr-x .*$name/hitname$" || fail "the archive lost the executable bit"
(cd dist && shasum -a 256 "$name.tar.gz" >"$name.tar.gz.sha256")
rm -rf "$stage"
echo "archive $(stat -f %z "dist/$name.tar.gz") bytes" >&2
echo "$root/dist/$name.tar.gz"
