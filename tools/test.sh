#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Extra arguments go to ctest (e.g. -L net).
# Every test runs once, in the tree built for it:
#   build/release  g++, as the application ships: builds Palomir, the benchmarks and the screenshot
#                  tool, and writes and checks the screenshot scenes under Xvfb;
#   build/asan     clang with ASan and UBSan: every GoogleTest suite, and the fuzz targets beside
#                  them (they share its libraries; .ci/run fuzzes them).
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

# tree <flavour> <suites ON|OFF> <what it runs> <ctest args...>: builds and tests one tree, and
# says how long it took.
tree() {
  local flavour=$1 suites=$2 what=$3
  shift 3
  local started=$SECONDS
  echo "== build/$flavour: $what"
  build "$flavour" -DPALOMIR_SUITES="$suites"
  run_tests "$flavour" "$@"
  echo "== build/$flavour took $((SECONDS - started)) s"
}

if [ -n "${PALOMIR_FLAVOUR:-}" ]; then
  tree "$PALOMIR_FLAVOUR" ON "every test" "$@"
else
  tree release OFF "the application, the benchmarks and the screenshot scenes" "$@"
  tree asan ON "the suites under ASan+UBSan, and the fuzz targets" "$@"
fi
