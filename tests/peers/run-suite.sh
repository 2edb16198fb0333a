#!/usr/bin/env bash
# Runs tests of one GoogleTest executable for CTest (a suite, or one test; tests/DiscoverSuites.cmake):
#   run-suite.sh <seconds> <command...>
# `timeout` ends the command's whole process group after <seconds>, before CTest's own limit, so a
# hung run never outlives its CTest test. Exits 77 (the tests' SKIP_RETURN_CODE) when the run
# passed and GoogleTest skipped a test in it, so CTest shows the skip; a failure always fails.
set -uo pipefail
seconds=$1
shift
log=$(mktemp "${TMPDIR:-/tmp}/palomir-suite-XXXXXX")
trap 'rm -f "$log"' EXIT
timeout --kill-after=10 "$seconds" "$@" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -eq 124 ]; then
  echo "run-suite.sh: the run did not end within $seconds s"
elif [ "$status" -eq 0 ] && grep -q '^\[  SKIPPED \]' "$log"; then
  exit 77
fi
exit "$status"
