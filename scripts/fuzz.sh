#!/bin/bash
# Builds the fuzzing harnesses (clang, libFuzzer, AddressSanitizer, UBSan)
# and runs each for as long as asked, one after the other at low priority.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]    (default 60 s, every target)
#   scripts/fuzz.sh --build-only
# Options (first): --build-dir DIR (default build/ in the checkout).
# New inputs collect in BUILD/fuzz/corpus/TARGET, crashes in
# BUILD/fuzz/artifacts/TARGET-*; the committed seeds in tests/fuzz/corpus are
# only read. Add an input that found a fault there by hand, with its fix.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
build_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$2; shift 2 ;;
    --build-only) build_only=1; shift ;;
    *) break ;;
  esac
done
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
dir=$build/fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVTOR_FUZZ=ON \
  >/dev/null || { echo "fuzz: configuration failed"; exit 1; }
echo "== building fuzz"
cmake --build "$dir" -j "$(nproc)" 2>&1 | { grep -vE '^\[ *[0-9]+%\]|^(gmake|make)\[' || true; }
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz: build failed"; exit 1; }
[ "$build_only" = 1 ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every harness with seeds that this checkout builds.
  for seeds in "$root"/tests/fuzz/corpus/*/; do
    t=$(basename "$seeds")
    [ -x "$dir/tests/fuzz/$t" ] && targets+=("$t")
  done
fi

failed=0
for t in "${targets[@]}"; do
  [ -x "$dir/tests/fuzz/$t" ] || { echo "$t: no such harness"; failed=$((failed + 1)); continue; }
  mkdir -p "$dir/corpus/$t" "$dir/artifacts"
  log=$dir/artifacts/$t.log
  dict=()
  [ -f "$root/tests/fuzz/$t.dict" ] && dict=(-dict="$root/tests/fuzz/$t.dict")
  nice -n 19 "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${dict[@]}" \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" \
    "$dir/corpus/$t" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [ $status -eq 0 ]; then
    echo "$t: ${runs:-?} executions, no finding"
  else
    failed=$((failed + 1))
    echo "$t: FINDING after ${runs:-?} executions (see $log)"
    grep -E 'ERROR|SUMMARY|broken promise|runtime error|Test unit written' "$log" | head -5
  fi
done
[ "$failed" -eq 0 ]
