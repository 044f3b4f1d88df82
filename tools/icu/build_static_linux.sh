#!/bin/sh
# Builds the ICU that the Linux release links statically and prints its
# prefix (include/, lib/libicuuc.a, lib/libicudata.a, share/icudt*.dat):
# ICU's common library from Debian's source package of the installed
# libicu-dev, and a data library holding only what data-filter.json keeps,
# cut from the source's prebuilt data package with Debian's icupkg and
# genccode (icu-devtools, the same version). The code needs nothing of
# i18n, io or the tools, so only common is compiled (a few minutes on two
# cores).
#
# The result is cached in $HITNAME_CACHE (default ~/.cache/hitname), keyed by
# the ICU version and a hash of the filter and of these scripts, so a
# second run prints the prefix at once. Needs the deb-src line that
# scripts/setup.sh adds, dpkg-dev and icu-devtools.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
version="$(dpkg-query -W -f='${source:Version}' libicu-dev)"
key="$(cat "$here/data-filter.json" "$here/filter_package.py" "$0" | sha256sum | cut -c1-12)"
cache="${HITNAME_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hitname}"
prefix="$cache/icu-$version-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
work="$(mktemp -d "$cache/icu-build.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
# All progress goes to stderr: stdout is the prefix alone.
{
  apt-get source --download-only -qq "icu=$version" 2>&1 | grep -v "unsandboxed" || true
  if ! ls icu_*.dsc >/dev/null 2>&1; then
    echo "build_static_linux.sh: apt-get source icu=$version failed (scripts/setup.sh adds the deb-src lines)"
    exit 1
  fi
  dpkg-source -x icu_*.dsc source
  mkdir build
  cd build
  # Position-independent, as the programs are (Debian's compilers build
  # PIE); one section per function so that the link drops what is unused.
  flags="-O2 -fPIC -ffunction-sections -fdata-sections"
  # The compilers the project builds with (ICU's script picks clang
  # whenever it is installed).
  CC="${CC:-gcc}" CXX="${CXX:-g++}" CFLAGS="$flags" CXXFLAGS="$flags" ../source/source/runConfigureICU Linux \
    --prefix="$prefix.partial" --enable-static --disable-shared --with-data-packaging=static \
    --disable-tools --disable-tests --disable-samples --disable-extras --disable-layoutex \
    --disable-icuio --disable-dyload
  # The folders ICU's top-level make would make first.
  mkdir -p lib bin
  make -j"$(nproc)" -C common
  make -C common install
  cd ..

  major="${version%%.*}"
  mkdir -p "$prefix.partial/share" data
  cp source/LICENSE "$prefix.partial/share/LICENSE-ICU"
  python3 "$here/filter_package.py" "$here/data-filter.json" icupkg \
    "source/source/data/in/icudt${major}l.dat" "$prefix.partial/share/icudt${major}l.dat"
  # The symbol ICU's common library looks for, icudtNN_dat, is named after
  # the file in genccode's C output.
  cp "$prefix.partial/share/icudt${major}l.dat" "data/icudt$major.dat"
  genccode -d data "data/icudt$major.dat"
  # shellcheck disable=SC2086 # the flags are words
  "${CC:-gcc}" $flags -I"$prefix.partial/include" -c -o data/icudata.o "data/icudt${major}_dat.c"
  ar rcs "$prefix.partial/lib/libicudata.a" data/icudata.o
} >&2
touch "$prefix.partial/.complete"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
echo "$prefix"
