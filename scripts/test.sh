#!/usr/bin/env bash
# Installs, builds and runs the whole test suite (GUI tests under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
cd build
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --output-on-failure -j2 --timeout 900
