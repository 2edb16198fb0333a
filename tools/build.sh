#!/usr/bin/env bash
# Configures and builds into build/<flavour> with every core. Usage: tools/build.sh [flavour] [cmake args...]
# A compiler cache is used when ccache is installed (never required: CI starts without one).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "build/$flavour" -G Ninja "${launcher[@]}" "$@"
cmake --build "build/$flavour" --parallel "$(nproc)"
