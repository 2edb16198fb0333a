#!/usr/bin/env bash
# Configures and builds into build/<flavour> with every core. Usage: tools/build.sh [flavour] [cmake args...]
# A compiler cache is used when ccache is installed (never required: CI starts without one).
# PALOMIR_DEBUG_INFO=lines (CI sets it) builds with line tables only; unset keeps the cached choice.
# PALOMIR_JOBS caps the parallel compiles (default: every core), for machines shared by several builds.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
options=()
if command -v ccache >/dev/null 2>&1; then
  options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ -n "${PALOMIR_DEBUG_INFO:-}" ]; then
  options+=(-DPALOMIR_DEBUG_INFO="$PALOMIR_DEBUG_INFO")
fi
cmake -S . -B "build/$flavour" -G Ninja "${options[@]}" "$@"
cmake --build "build/$flavour" --parallel "${PALOMIR_JOBS:-$(nproc)}"
