# Shared by the test scripts: run one ctest invocation, keep its output in a
# log, and add its counts to the totals printed at the end; also sets
# QUINTERA_JOBS (scripts/lib-jobs.sh).
# Usage: . scripts/lib-ctest.sh; run_ctest LABEL ctest-args...; print_totals
. scripts/lib-jobs.sh
TOTAL_PASSED=0
TOTAL_FAILED=0
FAILED_RUNS=""

run_ctest() {
  label=$1
  shift
  log=$(mktemp)
  status=0
  # Failures as they happen; the summary line comes once, below.
  # (Under set -e -o pipefail of the callers: a grep that finds nothing
  # must not end the script.)
  ctest "$@" 2>&1 | tee "$log" | grep -E '\*\*\*Failed|\(Failed\)|Not Run|Timeout' || true
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "$label: ctest printed no summary" >&2
    tail -n 30 "$log" >&2
    FAILED_RUNS="$FAILED_RUNS $label"
    TOTAL_FAILED=$((TOTAL_FAILED + 1))
    rm -f "$log"
    return 0
  fi
  failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  if [ "$failed" -ne 0 ]; then
    # What the failing tests said (their output is in the log, not above).
    echo "$label: lines of the failing tests' output:"
    grep -E -A3 '^FAIL |\[  FAILED  \]|Failure$|: error|FAIL:' "$log" | head -n 80 || true
  fi
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  TOTAL_PASSED=$((TOTAL_PASSED + total - failed))
  TOTAL_FAILED=$((TOTAL_FAILED + failed))
  [ "$failed" -eq 0 ] || FAILED_RUNS="$FAILED_RUNS $label"
  elapsed=$(grep -E '^Total Test time \(real\) =' "$log" | sed -E 's/.*= *//' | tail -n 1 || true)
  echo "$label: $line${elapsed:+ ($elapsed)}"
  rm -f "$log"
}

print_totals() {
  [ -z "$FAILED_RUNS" ] || echo "failing runs:$FAILED_RUNS"
  echo "$TOTAL_PASSED passed, $TOTAL_FAILED failed"
  [ "$TOTAL_FAILED" -eq 0 ]
}
