#!/bin/bash
# Installs the system from nothing and drives a mount through it, under Wine:
# a new Wine prefix (64-bit Windows) gets zavtor_setup.exe /quiet, which
# installs and registers the component of both bitnesses and the Manager.
# Then a script client (Wine's 32-bit cscript, the guide's example) creates
# the component, which finds no Manager and starts the installed one through
# the "path" setup recorded; the Manager opens the virtual mount it finds.
# The client registers; a new program is given a mount when the user assigns
# one in the Manager's window, which this run does as a user would: it
# selects the mount and the program and presses "Use Device". The client then
# moves the mount, and the virtual mount host shows what the mount holds.
# Last the Manager is closed through its window.
#   scripts/run-setup.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$build"

prefix="$build/setup-prefix"
rm -rf "$prefix"
source "$root/scripts/wine-session.sh"
wine_session_start "$prefix"

setup="$build/win32/setup/zavtor_setup.exe"
host="$build/win64/tools/virtual_mount_host/virtual_mount_host.exe"
client="$build/win64/tools/demo_client/demo_client.exe"
script="$root/tools/demo_client/demo_move.vbs"
status=0

ended() {  # waits up to 10 s for a background process to end
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

echo "== zavtor_setup.exe /quiet in a new prefix"
code=0
wine "$setup" /quiet || code=$?
echo "setup exit code: $code"
[ "$code" = 0 ] || status=1
echo "installed:"
for file in zavtor_com.dll zavtor_com64.dll zavtor_server.exe; do
  if [ -f "$WINEPREFIX/drive_c/windows/$file" ]; then echo "  C:\\windows\\$file"; else echo "  $file MISSING"; status=1; fi
done
for key in 'HKLM\Software\ZavtorServer /v path' 'HKLM\Software\ZavtorSetup /v server'; do
  # shellcheck disable=SC2086
  wine reg query $key /reg:32 2>/dev/null | tr -d '\r' | awk 'NF >= 3 { print "  " $1 " = " $3 }'
done

echo "== virtual mount host: a Zavtor at 1.4"
wine "$host" --quiet &
host_pid=$!
wine "$host" --send "plug 1.4"

echo "== a script client creates the component; the component starts the installed Manager"
# Into a file, not a pipe: the Manager the component starts may hold on to
# the client's output, and a pipe reader would wait for it to end.
output="$build/run-setup-client.txt"
: > "$output"
wine cscript //nologo "$(winepath -w "$script")" > "$output" 2>&1 &
script_pid=$!
for _ in $(seq 300); do grep -q initialized "$output" && break; sleep 0.1; done
echo "== the user gives the program the mount in the Manager's window"
wine "$client" --click-row 0 | tr -d '\r' || status=1
wine "$client" --click-client-row 0 | tr -d '\r' || status=1
wine "$client" --press 2 | tr -d '\r' || status=1
for _ in $(seq 300); do kill -0 "$script_pid" 2>/dev/null || break; sleep 0.1; done
wait "$script_pid" || status=1
tr -d '\r' < "$output"
grep -q "vbs demo: done" "$output" || status=1
# The Manager the client started, by the image path of its process.
echo "the Manager that runs now:"
wine "$client" --list --wait 1 2>/dev/null | tr -d '\r' | sed 's/^/  /' || { echo "  none"; status=1; }
echo "== what the mount decoded"
wine "$host" --send "state 0" | tr -d '\r' | tr ' ' '\n' |
  grep -E '^(version|pan|tilt|lamps)=' | paste -sd ' ' | sed 's/^/  holds: /'

echo "== closing the Manager through its window"
wine "$client" --close-manager | tr -d '\r' || status=1
wine "$host" --send quit >/dev/null || true
ended "$host_pid" || { echo "the host is still running"; status=1; }
wine_session_stop
if [ $status = 0 ]; then echo "== demonstration complete"; else echo "== demonstration FAILED"; fi
exit $status
