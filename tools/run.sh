#!/usr/bin/env bash
# Installs what is missing, builds and starts Palomir (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
# The release tree as the test command leaves it: the application without the suites.
tools/build.sh release -DPALOMIR_SUITES=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display was found: Palomir is starting on a virtual screen (Xvfb), where its windows cannot be seen." >&2
  echo "Run this from a desktop session (or with DISPLAY set) to see them; press Ctrl+C to stop Palomir." >&2
  exec xvfb-run -a build/release/PalomirApp/palomir "$@"
fi
exec build/release/PalomirApp/palomir "$@"
