#!/usr/bin/env bash
# Installs what is missing, builds and starts Palomir (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a build/release/PalomirApp/palomir "$@"
fi
exec build/release/PalomirApp/palomir "$@"
