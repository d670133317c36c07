#!/bin/bash
# The benchmark: builds what it needs, times the engine natively, then runs
# the Manager (32-bit), the component and virtual mounts under Wine in a
# prefix of its own and prints one table of figures, each row beside the
# floor it is compared with, measured in the same run. The table is also
# written to BUILD_DIR/bench-table.txt. Takes a few minutes.
#   scripts/bench.sh [BUILD_DIR]
# Knobs (environment): BENCH_MOVES (2000), BENCH_IDLE_S (30), BENCH_ANSWER_MS
# (the virtual mounts' hello answer time; the host's default when unset).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
moves=${BENCH_MOVES:-2000}
idle=${BENCH_IDLE_S:-30}

echo "== building"
if [ ! -f "$build/win32/CMakeCache.txt" ]; then
  bash "$root/scripts/build.sh" "$build"
else
  cmake --build "$build/win32" --target zavtor_server zavtor_dual_com virtual_mount_host zavtor_bench \
    -j "$(nproc)" 2>&1 | { grep -vE '^\[ *[0-9]+%\]|^(gmake|make)\[' || true; }
fi
# The engine is timed in a release build without the sanitizers of build/native.
cmake -S "$root" -B "$build/bench-native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench-native" --target engine_bench -j "$(nproc)" 2>&1 |
  { grep -vE '^\[ *[0-9]+%\]|^(gmake|make)\[' || true; }

echo "== engine (native)"
engine=$("$build/bench-native/tools/bench/engine_bench" 200000)
echo "$engine"

source "$root/scripts/wine-session.sh"
wine_session_start "$build/wineprefix-bench"
host="$build/win32/tools/virtual_mount_host/virtual_mount_host.exe"
server="$build/win32/server/ui/zavtor_server.exe"
com="$build/win32/component/zavtor_com.dll"
bench="$build/win32/tools/bench/zavtor_bench.exe"
table="$build/bench-table.txt"
host_args=(--quiet)
[ -n "${BENCH_ANSWER_MS:-}" ] && host_args+=(--answer-ms "$BENCH_ANSWER_MS")

echo "== virtual mount host"
wine "$host" "${host_args[@]}" &
host_pid=$!
for _ in $(seq 100); do wine "$host" --send list >/dev/null 2>&1 && break; sleep 0.2; done

status=0
body=$(mktemp)
wine "$bench" --server "Z:$server" --com "Z:$com" --moves "$moves" --idle-s "$idle" \
  --engine "${engine#engine }" --table "Z:$body" | tr -d '\r' || status=$?

wine "$host" --send quit >/dev/null 2>&1 || true
for _ in $(seq 100); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
wine_session_stop

{
  echo "bench $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the end;" \
    "hello answer time ${BENCH_ANSWER_MS:-2 (the default)} ms; $moves moves per row"
  echo
  cat "$body"
} >"$table"
rm -f "$body"
echo "== table written to $table"
exit $status
