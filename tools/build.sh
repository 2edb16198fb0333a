#!/usr/bin/env bash
# Configures and builds into build/<flavour> with every core. Usage: tools/build.sh [flavour] [cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
cmake -S . -B "build/$flavour" -G Ninja "$@"
cmake --build "build/$flavour" --parallel "$(nproc)"
