#!/usr/bin/env bash
# Runs the screenshot tool (and its arguments) on a fresh Xvfb screen through Qt's X11 platform,
# in CI's C.UTF-8 locale whatever the developer's:
#   xvfb-screens.sh <palomir_screens> --scene NAME --size WxH --out DIR
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE= "$@"
