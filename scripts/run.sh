#!/bin/bash
# Installs what is needed, builds, and runs the system's demonstration under
# Wine, from a client program down to the mounts: the virtual mount host
# (64-bit) serves a virtual Zavtor at firmware 1.4 and a virtual Vantrel at
# 1.8; the Manager (zavtor_server, 32-bit) finds both at start-up, runs a
# device worker for each, lists them in its window and in the device list,
# and its window is shown; the demo client (64-bit) moves each mount through
# its worker and sets its lamp and step size, printing the status text the
# worker publishes after each request; the host then shows what each mount's
# firmware decoded; a Vantrel at 1.7 is plugged while the Manager runs, its
# row is clicked and its "Left" button moves it, and the first mount is
# unplugged; screenshots of the display are saved along the way. The
# client program of the demonstration is a VBScript run by Wine's cscript
# (32-bit): it creates Zavtor_dual_com.Zavtor from the registered component
# (the 32-bit build, registered by regsvr32), registers as "vbs demo", is
# given a mount when its row and the mount's row are clicked and "Use Device"
# is pressed, moves it and prints the status text after each move.
# Last the Manager is closed through its window and the host is told to quit.
#   scripts/run.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$build"
source "$root/scripts/wine-session.sh"
wine_session_start "$build/wineprefix"

host="$build/win64/tools/virtual_mount_host/virtual_mount_host.exe"
server="$build/win32/server/ui/zavtor_server.exe"
client="$build/win64/tools/demo_client/demo_client.exe"
screenshot="$build/win64/tools/screenshot/screenshot.exe"
component="$build/win32/component/zavtor_com.dll"
script="$root/tools/demo_client/demo_move.vbs"
# The Manager's register-and-run token (server/ui/command_line.h): it records
# its path and runs.
register_and_run='{11E0F3E3-B31E-4c6e-806E-B8B72A65EC46}'
status=0

# Waits up to 10 s for a background process to end; false if it has not.
ended() {
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# Saves the display as $build/run-NAME.png.
shoot() {
  sleep 1  # the window repaints after the last change
  if wine "$screenshot" "Z:$build/run-$1.png"; then
    echo "  screenshot: $build/run-$1.png"
  else
    echo "  no screenshot $1"
    status=1
  fi
}

# Waits up to 30 s for the device list to hold COUNT mounts, all opened.
listed() {
  for _ in $(seq 60); do
    local list
    list=$(wine "$client" --list | tr -d '\r')
    if [ "$(echo "$list" | awk '$1 == "mount"' | wc -l)" = "$1" ] &&
       ! echo "$list" | awk '$1 == "mount" && $5 == "0" { bad = 1 } END { exit !bad }'; then
      echo "$list"
      return 0
    fi
    sleep 0.5
  done
  echo "the device list does not hold $1 opened mounts"
  return 1
}

# Mount N's decoded commands in the host's words, a repeated report once.
show_decoded() {
  wine "$host" --send "log $1" | tr -d '\r' | awk '
    NR > 1 {
      $1 = $2 = $3 = ""; sub(/^ +/, "")
      if ($0 != last) out = out (out ? "; " : "") $0
      last = $0
    }
    END { print "  decoded: " out }'
  wine "$host" --send "state $1" | tr -d '\r' | tr ' ' '\n' |
    grep -E '^(version|pan|tilt|lamps|step_bits|camera)=' | paste -sd ' ' | sed 's/^/  holds:   /'
}

echo "== the component is registered; programs remembered by earlier runs are forgotten"
wine 'C:\windows\syswow64\regsvr32.exe' /s "Z:$component" || status=1
wine reg delete 'HKLM\Software\ZavtorServer' /v climap /f /reg:32 >/dev/null 2>&1 || true

echo "== virtual mount host: a Zavtor at 1.4 and a Vantrel at 1.8"
wine "$host" --quiet &
host_pid=$!
wine "$host" --send "plug 1.4"
wine "$host" --send "plug 1.8"

echo "== the Manager starts and opens the mounts it finds"
wine "$server" "$register_and_run" &
server_pid=$!
wine "$client" --list --wait 2 | tr -d '\r' | tee "$build/run-device-list.txt" || status=1
numbers=$(awk '$1 == "mount" && $5 != "0" { print $2 }' "$build/run-device-list.txt")
wine "$client" --show-manager | tr -d '\r' || status=1
shoot two-mounts

for number in $numbers; do
  echo "== the demo client drives Plug_$number through the Manager's worker"
  wine "$client" --mount "$number" | tr -d '\r' || status=1
done

for mount in 0 1; do
  echo "== what host mount $mount decoded"
  show_decoded "$mount"
done

echo "== a VBScript client starts; the user gives it Plug_0 in the Manager's window"
vbs_output="$build/run-vbs-client.txt"
wine 'C:\windows\syswow64\cscript.exe' //nologo "Z:$script" >"$vbs_output" 2>&1 &
vbs_pid=$!
# Its row comes after the demo client's (not running now).
for _ in $(seq 100); do grep -q initialized "$vbs_output" && break; sleep 0.1; done
wine "$client" --click-row 0 | tr -d '\r' || status=1
wine "$client" --click-client-row 1 | tr -d '\r' || status=1
wine "$client" --press 2 | tr -d '\r' || status=1
for _ in $(seq 200); do grep -q "^led=on" "$vbs_output" && break; sleep 0.1; done
shoot client-attached
if ! ended "$vbs_pid"; then
  echo "the VBScript client is still running"
  status=1
fi
tr -d '\r' <"$vbs_output"
grep -q "vbs demo: done" "$vbs_output" || status=1

echo "== a Vantrel at 1.7 is plugged in while the Manager runs"
wine "$host" --send "plug 1.7"
listed 3 || status=1
echo "== its row is clicked in the Manager's window and its \"Left\" button pressed"
wine "$client" --click-row 2 | tr -d '\r' || status=1
wine "$client" --press 4 | tr -d '\r' || status=1
sleep 1
wine "$host" --send "state 2" | tr -d '\r' | tr ' ' '\n' | grep -E '^pan=' | sed 's/^/  host mount 2 now holds /'
shoot three-mounts

echo "== host mount 0 is unplugged"
wine "$host" --send "unplug 0"
listed 2 || status=1
shoot after-unplug

echo "== closing the Manager through its window"
wine "$client" --close-manager | tr -d '\r' || status=1
if ! ended "$server_pid"; then
  echo "the Manager is still running"
  status=1
fi

# The host ends when told to; a host that does not is stopped with the session.
wine "$host" --send quit >/dev/null || true
ended "$host_pid" || status=1
echo "== demonstration $([ $status = 0 ] && echo complete || echo incomplete)"
exit $status
