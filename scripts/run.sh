#!/bin/bash
# Installs what is needed, builds, and runs the system's current demonstration
# under Wine: the virtual mount host (64-bit) serves a virtual Zavtor at
# firmware 1.4 and a virtual Vantrel at 1.8, and the Manager's own mount link
# (MountDevice over HidTransport, 32-bit) drives both from another process: a
# few moves, a lamp change and a camera code, each shown as the mount's
# firmware decoded it. The host's own lines start with "mount N".
#   scripts/run.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$build"
source "$root/scripts/wine-session.sh"
wine_session_start "$build/wineprefix"

host="$build/win64/tools/virtual_mount_host/virtual_mount_host.exe"
wine "$host" &
host_pid=$!
status=0
wine "$build/win32/tools/mount_demo/mount_demo.exe" || status=$?

# The host ends when told to; a host that does not is stopped with the session.
wine "$host" --send quit >/dev/null || true
for _ in $(seq 100); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
kill "$host_pid" 2>/dev/null || true
wait "$host_pid" 2>/dev/null || true
exit $status
