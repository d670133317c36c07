#!/bin/bash
# Installs what is needed, builds, and runs the system's current demonstration
# under Wine: a 64-bit and a 32-bit process exchanging a device list and
# mailbox requests through the named shared blocks.
#   scripts/run.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$build"
source "$root/scripts/wine-session.sh"
wine_session_start "$build/wineprefix"
cd "$build/win64"
ZAVTOR_PEER_EXE="Z:$build/win32/tests/common/block_peer.exe" \
  wine tests/common/common_cross_bitness_wintest.exe
