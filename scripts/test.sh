#!/bin/bash
# Installs what is needed, builds everything and runs every test: the native
# tests under AddressSanitizer/UBSan, the Windows tests under 64-bit and
# 32-bit Wine, and a short run of each fuzzing harness. Ends with the line
# "N passed, N failed".
#   scripts/test.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
start=$(date +%s)

bash "$root/scripts/install-deps.sh" || { echo "0 passed, 1 failed"; exit 1; }
if ! bash "$root/scripts/build.sh" "$build"; then
  echo "build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

# The fuzzing harnesses, each run briefly from its seed corpus as a test.
fuzz_dirs=fuzz
bash "$root/scripts/fuzz.sh" --build-dir "$build" --build-only || fuzz_dirs=""

run_tests() {  # dir: one configuration's CTest run, its output in BUILD/DIR/ctest.log
  rm -rf "$build/$1/test-reports" "$build/$1/ctest-junit.xml"; mkdir -p "$build/$1/test-reports"
  (cd "$build/$1" && ctest --output-on-failure --output-junit ctest-junit.xml -j 1) \
    >"$build/$1/ctest.log" 2>&1
}

# Each Windows half runs in a Wine prefix, wineserver and display of its own,
# so the 64-bit and the 32-bit tests can run side by side: they spend most of
# their time waiting on other processes. The native tests run meanwhile; the
# harnesses, which keep a processor busy, after.
windows_half() {  # dir
  source "$root/scripts/wine-session.sh"
  wine_session_start "$build/wineprefix-$1"
  run_tests "$1"
  wine_session_stop
}
# Side by side only with the processors for it: on a two-core machine the
# halves' Managers, hosts and wineservers crowd each other, and tests that
# allow a program a second or two to answer start to fail.
if [ "$(nproc)" -ge 4 ] && [ "${ZAVTOR_TEST_SEQUENTIAL:-0}" != 1 ]; then
  windows_half win64 & win64_job=$!
  windows_half win32 & win32_job=$!
  run_tests native
  wait "$win64_job" "$win32_job"
else
  run_tests native
  (windows_half win64)
  (windows_half win32)
fi
for dir in $fuzz_dirs; do run_tests "$dir"; done
for dir in native win64 win32 $fuzz_dirs; do
  echo "== testing $dir"
  cat "$build/$dir/ctest.log"
done

# One line per test program: the counts of its GoogleTest report; a program
# that failed without a report (a crash, a time-out) counts as one failure.
passed=0; failed=0; skipped=0
[ -n "$fuzz_dirs" ] || failed=$((failed + 1))  # the harnesses did not build
for dir in native win64 win32 $fuzz_dirs; do
  junit="$build/$dir/ctest-junit.xml"
  [ -f "$junit" ] || { failed=$((failed + 1)); continue; }
  while read -r name status; do
    report="$build/$dir/test-reports/$name.xml"
    if [ -f "$report" ]; then
      # a failing test case can carry several <failure> elements
      read -r t f s < <(awk '
        /<testcase /       { t++; open = 1; counted = 0; if ($0 ~ /result="skipped"/) s++ }
        /<failure/         { if (open && !counted) { f++; counted = 1 } }
        END { print t+0, f+0, s+0 }' "$report")
      passed=$((passed + t - f - s)); failed=$((failed + f)); skipped=$((skipped + s))
      if [ "$status" != run ] && [ "$f" = 0 ]; then failed=$((failed + 1)); fi
    elif [ "$status" = run ]; then
      passed=$((passed + 1))  # a check without a GoogleTest report
    else
      failed=$((failed + 1))
    fi
  done < <(grep -o '<testcase name="[^"]*"[^>]*status="[^"]*"' "$junit" |
           sed -E 's/.*name="([^"]*)".*status="([^"]*)".*/\1 \2/')
done

echo "test time: $(( $(date +%s) - start )) s"
if [ $((passed + failed)) -eq 0 ]; then failed=1; echo "no test ran"; fi
line="$passed passed, $failed failed"
[ "$skipped" -gt 0 ] && line="$line, $skipped skipped"
echo "$line"
[ "$failed" -eq 0 ]
