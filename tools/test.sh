#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Extra arguments go to ctest (e.g. -L net).
# PALOMIR_FLAVOUR=asan builds with ASan+UBSan into build/asan.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
flavour=${PALOMIR_FLAVOUR:-release}
case "$flavour" in
  release) tools/build.sh release ;;
  asan) tools/build.sh asan -DPALOMIR_SANITIZE=address ;;
  tsan) tools/build.sh tsan -DPALOMIR_SANITIZE=thread ;;
  *) echo "unknown PALOMIR_FLAVOUR $flavour" >&2; exit 2 ;;
esac
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}:suppressions=$PWD/tests/asan-suppressions.txt
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "build/$flavour"
ctest --output-on-failure --parallel "$(nproc)" "$@"
