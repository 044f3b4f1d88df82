#!/bin/sh
# Builds the static, universal (arm64 and x86_64) ICU that the macOS
# programs link, into the folder given (include/, lib/libicuuc.a,
# lib/libicudata.a, share/icudt*.dat, share/LICENSE-ICU):
#   tools/icu/build_static_macos.sh DIR
# From ICU's release source, checked against its SHA-256. Each architecture
# is configured and built as ICU's build wants it (x86_64 as a cross build
# that uses the arm64 build's tools) and the libraries joined with lipo.
# The data library is then replaced by one that holds only what
# data-filter.json keeps, cut from the release's prebuilt data package with
# the arm64 build's icupkg and genccode: the data build tool cannot apply the
# filter, as the release source carries its data prebuilt.
# Both architectures are little-endian, so one data package serves both.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
ICU_VERSION="${ICU_VERSION:-74.2}"
ICU_SHA256="${ICU_SHA256:-68db082212a96d6f53e35d60f47d38b962e9f9d207a74cfac78029ae8ff5e08c}"
export MACOSX_DEPLOYMENT_TARGET="${MACOSX_DEPLOYMENT_TARGET:-12.0}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$out/lib" "$out/share"
out="$(cd "$out" && pwd)"
cd "$work"

underscored="$(echo "$ICU_VERSION" | tr . _)"
dashed="$(echo "$ICU_VERSION" | tr . -)"
curl -fsSL -o icu.tgz \
  "https://github.com/unicode-org/icu/releases/download/release-${dashed}/icu4c-${underscored}-src.tgz"
echo "$ICU_SHA256  icu.tgz" | shasum -a 256 -c -
tar -xzf icu.tgz
root="$PWD"
options="--enable-static --disable-shared --disable-samples --disable-tests --disable-extras
         --disable-icuio --disable-layoutex --with-data-packaging=static"
for arch in arm64 x86_64; do
  mkdir -p "icu-build-$arch"
  cd "icu-build-$arch"
  cross=""
  if [ "$arch" = x86_64 ]; then
    cross="--host=x86_64-apple-darwin --with-cross-build=$root/icu-build-arm64"
  fi
  # shellcheck disable=SC2086 # the options are words
  CC=clang CXX=clang++ CFLAGS="-arch $arch -O2" CXXFLAGS="-arch $arch -O2 -std=c++17" LDFLAGS="-arch $arch" \
    "$root/icu/source/runConfigureICU" MacOSX --prefix="$root/icu-$arch" $options $cross
  make -j"$(sysctl -n hw.ncpu)"
  make install
  cd "$root"
done
rm -rf "$out/include"
cp -R icu-arm64/include "$out/"
for library in icu-arm64/lib/*.a; do
  name="$(basename "$library")"
  lipo -create "icu-arm64/lib/$name" "icu-x86_64/lib/$name" -output "$out/lib/$name"
done

major="${ICU_VERSION%%.*}"
tools="$root/icu-build-arm64/bin"
package="$out/share/icudt${major}l.dat"
python3 "$here/filter_package.py" "$here/data-filter.json" "$tools/icupkg" \
  "icu/source/data/in/icudt${major}l.dat" "$package"
mkdir data
# The symbol ICU's common library looks for, icudtNN_dat, is named after the
# file in genccode's C output.
cp "$package" "data/icudt$major.dat"
"$tools/genccode" -d data "data/icudt$major.dat"
for arch in arm64 x86_64; do
  clang -arch "$arch" -O2 -I"$out/include" -c -o "data/icudata-$arch.o" "data/icudt${major}_dat.c"
  ar rcs "data/libicudata-$arch.a" "data/icudata-$arch.o"
done
lipo -create data/libicudata-arm64.a data/libicudata-x86_64.a -output "$out/lib/libicudata.a"
cp icu/LICENSE "$out/share/LICENSE-ICU"
lipo -info "$out"/lib/*.a
ls -l "$package" "icu/source/data/in/icudt${major}l.dat"
