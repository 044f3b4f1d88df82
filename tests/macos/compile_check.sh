#!/bin/sh
# Compiles what the macOS programs are made of the way a Mac would: every
# source of platforms/macos against the project's own minimal Apple
# declarations (tools/macos-check/decls), and the core (src/) they link,
# with clang, libc++ (the standard library of the macOS toolchain) and the
# project's warnings as errors, so a clang-only warning that would break
# the macOS build fails here too. Semantic analysis only (-fsyntax-only):
# it proves that the code is well-formed C++/Objective-C++ against the
# documented signatures, not that it links or runs.
#
# usage: compile_check.sh CLANGXX SOURCE_DIR [EXTRA_FLAGS...]
set -eu
clangxx="$1"
source_dir="$2"
shift 2

flags="-std=c++20 -stdlib=libc++ -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror"
# The declarations stand where the SDK does: among the system headers.
includes="-isystem $source_dir/tools/macos-check/decls -I$source_dir/src -I$source_dir/platforms/macos"

status=0
checked=0
for file in "$source_dir"/platforms/macos/*.cpp "$source_dir"/platforms/macos/*.mm "$source_dir"/src/*/*.cpp; do
  [ -e "$file" ] || continue
  case "$file" in
    *_windows.cpp) continue ;;  # the Windows twin of a *_posix.cpp file
  esac
  case "$file" in
    *.mm) language="-x objective-c++ -fobjc-arc -fobjc-runtime=macosx-11.0" ;;
    *) language="-x c++" ;;
  esac
  # shellcheck disable=SC2086
  if ! "$clangxx" $language $flags $includes "$@" "$file"; then
    echo "compile check failed: $file"
    status=1
  fi
  checked=$((checked + 1))
done
if [ "$checked" -eq 0 ]; then
  echo "compile check: no sources found under $source_dir"
  exit 1
fi
echo "compile check: $checked sources of the macOS programs checked"
exit "$status"
