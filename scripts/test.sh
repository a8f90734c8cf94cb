#!/usr/bin/env bash
# Installs, builds and runs the whole test suite: the Linux build's tests (GUI
# tests under Xvfb), then the Windows build's, cross-compiled and run under Wine.
# Both halves run even when the first fails; the exit status is 0 only if both pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
status=0
(cd build && xvfb-run -a -s "-screen 0 1920x1200x24" ctest --output-on-failure -j2 --timeout 900) || status=1
bash scripts/build-windows.sh test || status=1
exit "$status"
