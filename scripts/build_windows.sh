#!/bin/sh
# Cross-builds the Windows programs (hitname.exe, hitname-replay.exe and
# the tests that run under wine) with Debian's mingw-w64 into build-windows/
# (or $1), warnings as errors, installing what is missing first. Further
# arguments go to cmake. The Windows-side libraries are kept in
# $HITNAME_WINDOWS_CACHE (default /var/cache/hitname), one folder per
# version of Debian's ICU, so only the first run builds ICU.
# The last line printed is the path of hitname-replay.exe.
set -eu
cd "$(dirname "$0")/.."
dir="${1:-build-windows}"
[ $# -gt 0 ] && shift
# The version key is known only once libicu-dev is there; deps.sh installs it.
dpkg-query -W -f='${Status}' libicu-dev 2>/dev/null | grep -q "install ok installed" ||
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libicu-dev >/dev/null; }
icu="$(dpkg-query -W -f='${Version}' libicu-dev)"
prefix="${HITNAME_WINDOWS_CACHE:-/var/cache/hitname}/mingw64-icu-$icu"
data="$(scripts/windows/deps.sh "$prefix")"
# ICU's mingw static libraries carry an "s" (libsicuuc.a, sicudt.a), which
# CMake's FindICU does not look for.
uc="$prefix/lib/libsicuuc.a"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DHITNAME_WINDOWS_PREFIX="$prefix" \
  -DHITNAME_WERROR=ON -DHITNAME_BENCH=OFF -DHITNAME_ICU_STATIC=ON -DICU_ROOT="$prefix" \
  -DICU_UC_LIBRARY_RELEASE="$uc" -DICU_DATA_LIBRARY_RELEASE="$data" "$@" >/dev/null
nice -n 10 ninja -C "$dir" >&2
echo "$PWD/$dir/platforms/recorded/hitname-replay.exe"
