#!/usr/bin/env bash
# Runs the screenshot tool (and its arguments) on a fresh Xvfb screen through Qt's X11 platform:
#   xvfb-screens.sh <palomir_screens> --scene NAME --size WxH --out DIR
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb "$@"
