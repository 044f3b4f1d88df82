#!/bin/sh
# Builds a static ICU for x86_64-w64-mingw32 from Debian's ICU source
# package (Debian ships no mingw ICU) into $1 and prints the path of its
# data library (the last line on standard output; all progress goes to
# standard error).
#
# The common library (strings, break iterators, normalization, character
# properties; nothing of i18n) is built once per prefix. The data library
# holds only what tools/icu/data-filter.json keeps, as in the Linux and
# macOS releases: the source's prebuilt package cut by
# tools/icu/filter_package.py with Debian's icupkg, turned into C by
# genccode and compiled with the cross compiler. It is kept in
# $1/data-<hash of the filter>/, so a changed filter builds a new one and
# nothing else. HITNAME_ICU_FULL_DATA=1 keeps all of ICU's data instead
# (31 MB more per program).
set -eu
prefix="$1"
here="$(cd "$(dirname "$0")" && pwd)"
icu_tools="$here/../../tools/icu"
host=x86_64-w64-mingw32
if [ "${HITNAME_ICU_FULL_DATA:-0}" = 1 ]; then
  key=full
else
  key="$(cat "$icu_tools/data-filter.json" "$icu_tools/filter_package.py" "$0" | sha256sum | cut -c1-12)"
fi
datalib="$prefix/data-$key/sicudt.a"
if [ -f "$prefix/lib/libsicuuc.a" ] && [ -f "$datalib" ]; then
  echo "$datalib"
  exit 0
fi
exec 3>&1 1>&2
jobs="${HITNAME_JOBS:-2}"
scratch="${HITNAME_ICU_SCRATCH:-$(mktemp -d)}"
mkdir -p "$scratch"
[ -n "${HITNAME_ICU_SCRATCH:-}" ] || trap 'rm -rf "$scratch"' EXIT
# Shows the end of a failed step's output.
failed() {
  echo "icu.sh: $1 failed; the end of its output:" >&2
  tail -n 40 "$scratch/log.txt" >&2
  exit 1
}

# Debian's source for the installed ICU; a deb-src entry is added if the
# machine has none.
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  cat >/etc/apt/sources.list.d/hitname-deb-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -qq
fi
[ -d "$scratch"/icu-*/source ] || (cd "$scratch" && apt-get source -qq icu >/dev/null 2>&1)
source="$(echo "$scratch"/icu-*/source)"
[ -x "$source/configure" ] || { echo "icu.sh: no ICU source unpacked" >&2; exit 1; }
package="$(ls "$source"/data/in/icudt*l.dat)"
major="$(basename "$package" | sed 's/^icudt\([0-9]*\)l\.dat$/\1/')"

# The data library: ICU's common library looks for the symbol icudtNN_dat,
# which genccode names after the file.
if [ ! -f "$datalib" ]; then
  mkdir -p "$scratch/data"
  # icupkg names the items after its output file: icudtNNl/..., as ICU
  # looks them up.
  if [ "$key" = full ]; then
    cp "$package" "$scratch/data/icudt${major}l.dat"
  else
    python3 "$icu_tools/filter_package.py" "$icu_tools/data-filter.json" icupkg "$package" \
      "$scratch/data/icudt${major}l.dat" >/dev/null || failed "filter_package.py"
  fi
  cp "$scratch/data/icudt${major}l.dat" "$scratch/data/icudt$major.dat"
  genccode -d "$scratch/data" "$scratch/data/icudt$major.dat" >/dev/null
  # Static: no dllexport on the data symbol.
  $host-gcc-posix -O2 -DU_STATIC_IMPLEMENTATION -I"$source/common" -c -o "$scratch/data/icudata.o" \
    "$scratch/data/icudt${major}_dat.c"
  mkdir -p "$(dirname "$datalib")"
  rm -f "$datalib.partial"
  $host-ar rcs "$datalib.partial" "$scratch/data/icudata.o"
  mv "$datalib.partial" "$datalib"
fi

if [ ! -f "$prefix/lib/libsicuuc.a" ]; then
  # The cross build runs ICU's build tools on this machine. Debian's
  # icu-devtools are those tools at the same version, so they stand in for
  # a native build: a folder laid out as one, with the tools linked into
  # bin/.
  tools="$scratch/native"
  rm -rf "$tools"
  mkdir -p "$tools/bin" "$tools/lib" "$tools/config"
  for tool in icupkg pkgdata genccode gencmn genrb genbrk gencnval gennorm2 gensprep gendict makeconv gencfu; do
    ln -s "$(command -v "$tool" || echo "/usr/sbin/$tool")" "$tools/bin/$tool"
  done
  version="$(dpkg-query -W -f='${Version}' icu-devtools | sed 's/-.*//')"
  cat >"$tools/config/icucross.mk" <<MK
CROSS_ICU_VERSION=$version
TOOLEXEEXT=
TOOLBINDIR=\$(cross_buildroot)/bin
TOOLLIBDIR=\$(cross_buildroot)/lib
INVOKE=
PKGDATA_INVOKE=
MK
  echo 'CURR_FULL_DIR?=$(shell pwd | sed '"'s/ /\\\\ /g'"')' >"$tools/config/icucross.inc"

  # Cross: the common library, static; the data is the library above.
  mkdir -p "$scratch/cross"
  cd "$scratch/cross"
  if [ ! -f Makefile ]; then
    CC=$host-gcc-posix CXX=$host-g++-posix CFLAGS=-O2 CXXFLAGS="-O2 -std=c++17" \
      "$source/configure" --host=$host --with-cross-build="$tools" \
      --disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex --disable-tools \
      --enable-static --disable-shared --with-data-packaging=static --prefix="$prefix" >"$scratch/log.txt" 2>&1 ||
      failed configure
  fi
  # The top-level make would make these; the parts are made one by one.
  mkdir -p lib bin
  for part in stubdata common; do
    nice -n 10 make -C $part -j"$jobs" >"$scratch/log.txt" 2>&1 || failed "make in $part"
  done
  make -C common install >"$scratch/log.txt" 2>&1 || failed "make install in common"
  [ -f "$prefix/lib/libsicuuc.a" ] ||
    { echo "icu.sh: the cross build left no libsicuuc.a in $prefix/lib" >&2; exit 1; }
fi
echo "$datalib" >&3
