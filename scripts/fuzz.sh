#!/usr/bin/env bash
# Builds the fuzz preset (clang 14, libFuzzer, ASan+UBSan) and runs every
# harness of fuzz/ for SECONDS (default 60), all at once, each in a process
# of its own. Each starts from its seed corpus in fuzz/corpus/NAME and
# keeps what it finds in build/fuzz/corpus/NAME (the repository's seeds are
# never written). A crash, leak, sanitizer report or model mismatch leaves
# its input in build/fuzz/artifacts/ and fails the run. fuzz/NAME.dict, where
# present, is the harness's dictionary.
#
#   scripts/fuzz.sh [SECONDS]
#
# Prints one line per harness: executions, seconds, crashes; ends with
# "fuzz: N passed, N failed" (one per harness).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${QUINTERA_JOBS:-$(nproc)}
harnesses="resultset_fuzzer dispatcher_fuzzer engine_fuzzer"

bash scripts/install-deps.sh >/dev/null
mkdir -p build
if ! { cmake --preset fuzz && cmake --build --preset fuzz --target quintera_fuzzers -j "$jobs"; } \
  >build/fuzz-build.log 2>&1; then
  tail -n 40 build/fuzz-build.log
  echo "fuzz: the fuzz preset did not build (build/fuzz-build.log)"
  echo "fuzz: 0 passed, 3 failed"
  exit 1
fi

root=$PWD
mkdir -p build/fuzz/artifacts build/fuzz/logs
for h in $harnesses; do
  name=${h%_fuzzer}
  mkdir -p "build/fuzz/corpus/$name"
  dict=""
  [ -f "fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"
  # -rss_limit_mb and -timeout flag runaway inputs as failures too; the
  # harnesses bound SQLite's steps and memory well below both.
  "$root/build/fuzz/bin/$h" \
    -max_total_time="$seconds" -print_final_stats=1 \
    -rss_limit_mb=2048 -timeout=30 -max_len=4096 \
    -artifact_prefix="$root/build/fuzz/artifacts/$name-" $dict \
    "$root/build/fuzz/corpus/$name" "$root/fuzz/corpus/$name" \
    >"build/fuzz/logs/$name.log" 2>&1 &
  eval "pid_$name=$!"
done

passed=0
failed=0
for h in $harnesses; do
  name=${h%_fuzzer}
  eval "pid=\$pid_$name"
  status=0
  wait "$pid" || status=$?
  log="build/fuzz/logs/$name.log"
  runs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)$/\1/p' "$log" | tail -n 1)
  took=$(sed -nE 's/^Done [0-9]+ runs in ([0-9]+) second.*/\1/p' "$log" | tail -n 1)
  crashes=$(ls build/fuzz/artifacts/ 2>/dev/null | grep -c "^$name-" || true)
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "$h: ${runs:-?} executions in ${took:-?} s, 0 crashes"
  else
    failed=$((failed + 1))
    echo "$h: FAILED (exit $status) after ${runs:-?} executions; $crashes input(s) in build/fuzz/artifacts/"
    grep -E 'ERROR|mismatch|fuzzer: |runtime error|SUMMARY' "$log" | head -n 5 || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
