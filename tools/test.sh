#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Extra arguments go to ctest (e.g. -L net).
# Every test runs once, in the tree built for it:
#   build/asan     clang with ASan and UBSan: every GoogleTest suite, and the fuzz targets beside
#                  them (they share its libraries; .ci/run fuzzes them);
#   build/release  g++, as the application ships: builds Palomir, the benchmarks and the screenshot
#                  tool, writes and checks the screenshot scenes under Xvfb, and runs the tests
#                  labelled `timed` (a live show checked against real time).
# build/asan is built first. Its suites spend much of their time waiting on sockets, clocks and
# peers, so build/release builds beside them at idle priority, on the processor time they leave
# (its output goes to build/release-build.log, shown when it ends); the scenes run after the suites,
# with the benchmarks building beside them the same way (build/release-benchmarks.log). The timed
# tests run last, each alone with nothing building, as a show has the computer to itself.
# A phase that fails does not stop the others: every phase whose tree built runs, and every failure
# is listed at the end (the exit status is then 1), so one failing suite still leaves a built
# application, its scenes, the timed tests and their results.
# PALOMIR_FLAVOUR=release, asan or tsan (ThreadSanitizer, build/tsan) builds that one tree with the
# suites and runs all of its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}:suppressions=$PWD/tests/asan-suppressions.txt
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# build <flavour> <cmake args...>
build() {
  local flavour=$1
  shift
  case "$flavour" in
    release) tools/build.sh release "$@" ;;
    # clang compiles this flavour in about 40 % less processor time than g++, and builds the fuzz
    # targets.
    asan) tools/build.sh asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DPALOMIR_SANITIZE=address -DPALOMIR_FUZZ=ON "$@" ;;
    tsan) tools/build.sh tsan -DPALOMIR_SANITIZE=thread "$@" ;;
    *) echo "unknown PALOMIR_FLAVOUR $flavour" >&2; exit 2 ;;
  esac
}

# run_tests <flavour> <ctest args...>
run_tests() {
  local flavour=$1
  shift
  (cd "build/$flavour" && ctest --output-on-failure --parallel "$(nproc)" "$@")
}

# The phases that failed, listed when everything has run.
failures=()

# failed <phase>: records a failed phase and says so at once.
failed() {
  failures+=("$1")
  echo "== FAILED: $1" >&2
}

# report_failures: lists every failed phase; the status is 1 when there was one.
report_failures() {
  [ "${#failures[@]}" -eq 0 ] && return 0
  echo "== ${#failures[@]} phase(s) failed:" >&2
  printf '   %s\n' "${failures[@]}" >&2
  return 1
}

# tree <flavour> <suites ON|OFF> <what it runs> <ctest args...>: builds and tests one tree, and
# says how long it took.
tree() {
  local flavour=$1 suites=$2 what=$3
  shift 3
  local started=$SECONDS
  echo "== build/$flavour: $what"
  build "$flavour" -DPALOMIR_SUITES="$suites" || { failed "build/$flavour build"; return; }
  run_tests "$flavour" "$@" || failed "build/$flavour tests"
  echo "== build/$flavour took $((SECONDS - started)) s"
}

# idle_priority: the command prefix that gives a command only the processor time nothing else wants.
idle_priority() {
  if chrt --idle 0 true 2>/dev/null; then
    echo chrt --idle 0
  else
    echo nice -n 19
  fi
}

# tests_beside_build <flavour> <tests> <build> <log> <command...>: runs <flavour>'s tests (with the
# ctest arguments in ctest_args; none when <flavour> did not build) while the command builds <build>
# at idle priority, its output in <log>, then waits for the build and shows its output; records
# each that failed, says how long each took, and returns 1 when the build failed. Job control makes
# the build a process group of its own, so an interrupt ends all of it. It stays in this session: the kernel shares processor time fairly between sessions
# (autogroups) before it looks at priorities, and a build in a session of its own took half.
tests_beside_build() {
  local flavour=$1 tests=$2 what=$3 log=$4
  shift 4
  echo "== build/$flavour $tests, with $what building beside them at idle priority"
  local idle builder status=0
  read -ra idle <<<"$(idle_priority)"
  set -m
  "${idle[@]}" "$@" >"$log" 2>&1 &
  builder=$!
  set +m
  trap 'kill -- -'"$builder"' 2>/dev/null || true' EXIT
  local started=$SECONDS
  if [ "$tests_can_run" = yes ]; then
    run_tests "$flavour" "${ctest_args[@]}" || failed "build/$flavour $tests"
    echo "== build/$flavour $tests ran in $((SECONDS - started)) s"
  fi
  started=$SECONDS
  wait "$builder" || status=$?
  trap - EXIT
  cat "$log"
  if [ "$status" -ne 0 ]; then
    failed "$what: the build (above, and in $log)"
    return 1
  fi
  echo "== $what built $((SECONDS - started)) s after the $tests ended"
}

# both_trees: the default, described at the top.
both_trees() {
  local started=$SECONDS
  echo "== build/asan: the suites under ASan+UBSan, and the fuzz targets"
  tests_can_run=yes
  build asan -DPALOMIR_SUITES=ON || { failed "build/asan build"; tests_can_run=no; }
  echo "== build/asan built in $((SECONDS - started)) s"
  tests_beside_build asan suites "build/release (the application and the screenshot scenes)" \
    build/release-build.log tools/build.sh release -DPALOMIR_SUITES=OFF || return 0
  local user_args=("${ctest_args[@]}")
  ctest_args=("${user_args[@]}" -LE timed)
  tests_can_run=yes
  tests_beside_build release scenes "the benchmarks" build/release-benchmarks.log \
    cmake --build build/release --target benchmarks --parallel "${PALOMIR_JOBS:-$(nproc)}" || true
  started=$SECONDS
  echo "== build/release timed tests, alone"
  run_tests release "${user_args[@]}" -L timed || failed "build/release timed tests"
  echo "== build/release timed tests ran in $((SECONDS - started)) s"
}

if [ -n "${PALOMIR_FLAVOUR:-}" ]; then
  tree "$PALOMIR_FLAVOUR" ON "every test" "$@"
else
  ctest_args=("$@")
  both_trees
fi
report_failures
