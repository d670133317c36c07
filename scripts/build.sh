#!/bin/bash
# Builds the three configurations: native (portable code and its tests, with
# AddressSanitizer and UBSan), and the 64-bit and 32-bit Windows builds.
#   scripts/build.sh [BUILD_DIR]          (default: build/ in the checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
jobs=$(nproc)

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$build/$dir" -DCMAKE_BUILD_TYPE=Release -DZAVTOR_WERROR=ON "$@" >/dev/null
}

configure native -DZAVTOR_SANITIZE=ON
configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" \
  -DZAVTOR_PEER_BUILD_DIR="$build/win32"
configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DZAVTOR_PEER_BUILD_DIR="$build/win64"
for dir in native win64 win32; do
  echo "== building $dir"
  # The filter may print nothing; the pipeline's status is the build's.
  cmake --build "$build/$dir" -j "$jobs" 2>&1 | { grep -vE '^\[ *[0-9]+%\]|^(gmake|make)\[' || true; }
done
