#!/bin/sh
# Builds a static ICU for x86_64-w64-mingw32 from Debian's ICU source
# package (Debian ships no mingw ICU) and installs it into $1, unless $1
# already holds one. The build is made in a scratch folder that is removed
# afterwards.
#
# The data is cut down to what the helper reads: the break rules (the
# root locale's break-iterator bundle, which names every rule file and
# dictionary, and ICU refuses to keep it without them) and the NFKC tables;
# NFC/NFD and the character properties are compiled into the library. That
# is 3.6 MB, where the full data would add 30 MB to each program. Set
# HITNAME_ICU_FULL_DATA=1 to keep it all.
set -eu
prefix="$1"
[ -f "$prefix/lib/sicudt.a" ] && exit 0
host=x86_64-w64-mingw32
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
common="--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex"

# The cross build runs ICU's data tools on this machine. Debian's
# icu-devtools are those tools at the same version, so they stand in for a
# native build: a folder laid out as one, with the tools linked into bin/.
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

data="$(ls "$source"/data/in/icudt*l.dat)"
if [ "${HITNAME_ICU_FULL_DATA:-0}" != 1 ]; then
  "$tools/bin/icupkg" -l "$data" |
    { grep -v -x -E 'brkitr/(root|res_index)\.res|brkitr/.*\.(brk|dict)|nfc\.nrm|nfkc\.nrm|(root|res_index|pool)\.res' || true; } \
    >"$scratch/drop.txt"
  if [ -s "$scratch/drop.txt" ]; then
    # The package keeps its name (icudtNNl) only when the file does.
    mkdir -p "$scratch/reduced"
    "$tools/bin/icupkg" -r "$scratch/drop.txt" "$data" "$scratch/reduced/$(basename "$data")"
    cp "$scratch/reduced/$(basename "$data")" "$data"
  fi
fi

# Cross: the common library (all the helper uses: strings, break
# iterators, normalization, character properties; nothing of i18n), static,
# with the data linked in.
mkdir -p "$scratch/cross"
cd "$scratch/cross"
if [ ! -f Makefile ]; then
  CC=$host-gcc-posix CXX=$host-g++-posix CFLAGS=-O2 CXXFLAGS="-O2 -std=c++17" \
    "$source/configure" --host=$host --with-cross-build="$tools" $common --disable-tools \
    --enable-static --disable-shared --with-data-packaging=static --prefix="$prefix" >"$scratch/log.txt" 2>&1 ||
    failed configure
fi
# The top-level make would make these; the parts are made one by one.
mkdir -p lib bin
for part in stubdata common data; do
  nice -n 10 make -C $part -j"$jobs" >"$scratch/log.txt" 2>&1 || failed "make in $part"
done
make -C common install >"$scratch/log.txt" 2>&1 || failed "make install in common"
# The data library's own install puts it beside the DLLs, in bin/.
cp lib/sicudt.a "$prefix/lib/"
ls "$prefix"/lib/*sicuuc.a "$prefix"/lib/*sicudt.a >/dev/null 2>&1 ||
  { echo "icu.sh: the cross build left no static libraries in $prefix/lib" >&2; exit 1; }
