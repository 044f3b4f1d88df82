#!/bin/sh
# Installs the cross toolchain and wine, and prepares the Windows-side
# libraries under $1: a static ICU built from Debian's source (icu.sh),
# GoogleTest built from Debian's source, and nlohmann-json's headers
# (header-only, Debian's own) staged with its CMake package files.
# Standard output is the path of ICU's data library alone.
set -eu
prefix="$1"
exec 3>&1 1>&2
here="$(cd "$(dirname "$0")" && pwd)"
packages="cmake ninja-build python3 dpkg-dev icu-devtools g++-mingw-w64-x86-64-posix wine wine64 libgtest-dev nlohmann-json3-dev libicu-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

mkdir -p "$prefix"
datalib="$("$here/icu.sh" "$prefix")"

if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  scratch="$(mktemp -d)"
  cmake -S /usr/src/googletest -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/mingw-w64.cmake" -DHITNAME_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  nice -n 10 ninja -C "$scratch" install >/dev/null
  rm -rf "$scratch"
fi

if [ ! -f "$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
fi
echo "$datalib" >&3
