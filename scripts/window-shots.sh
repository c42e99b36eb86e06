#!/usr/bin/env bash
# Draws the operator's window in its scenarios (the demo online, a release and a refusal,
# a terminal offline, stopped, the tray's menu, a terminal's details) on a real X server
# (Xvfb) into docs/images/. Needs a build in build/ (or the folder given as $1).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${ZELVAR_WINDOW_SHOTS:-docs/images}
mkdir -p "$out"
command -v xvfb-run >/dev/null || { echo "window-shots: xvfb-run missing (scripts/install-deps.sh)"; exit 1; }
QT_QPA_PLATFORM=xcb ZELVAR_WINDOW_SHOTS="$(realpath "$out")" \
  xvfb-run -a -s "-screen 0 1280x900x24" \
  "$build/bin/test_ui_window" --gtest_filter='MainWindowTest.*'
ls -l "$out"
