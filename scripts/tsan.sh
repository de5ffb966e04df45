#!/usr/bin/env bash
# Builds the thread tests with ThreadSanitizer (tsan preset) and runs them:
# threads sharing one database's connection through the C++ API and through
# the component module, and several writers on one file. Any report of
# ThreadSanitizer fails the run. Ends with "tsan: N passed, N failed".
# QUINTERA_JOBS sets the build's jobs (default: the number of processors).
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-jobs.sh

cmake --preset tsan >/dev/null || exit 1
cmake --build --preset tsan --target command_test automation_component_test \
  failure_test SQLite3VB Quintera -- -j "$QUINTERA_JOBS" >/dev/null || exit 1

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
export QUINTERA_TEST_TMP=$PWD/build/tsan/tmp
mkdir -p "$QUINTERA_TEST_TMP"
passed=0
failed=0
run() {
  echo "-- $*"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
run build/tsan/bin/command_test --gtest_brief=1 \
  --gtest_filter='ConnectionThreadsTest.*'
run build/tsan/bin/automation_component_test --gtest_brief=1 \
  --gtest_filter='ComponentThreadsTest.*'
run build/tsan/bin/failure_test --gtest_brief=1 \
  --gtest_filter='*Concurrent*:*Waits*'
echo "tsan: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
