#!/usr/bin/env bash
# Installs, builds and runs the whole test suite: the Linux build's tests (GUI
# tests under Xvfb), then the Windows build's, cross-compiled and run under Wine.
# Both halves run even when the first fails; the exit status is 0 only if both pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
status=0
# -noreset: a server that resets whenever its last client leaves refuses a
# connection made during the reset (73 of 3000 opens right after a close), and
# a test program or the app finding "no display" then fails. Every virtual
# display of the tests and scripts runs so.
(cd build && xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" ctest --output-on-failure -j2 --timeout 900) || status=1
bash scripts/build-windows.sh test || status=1
exit "$status"
