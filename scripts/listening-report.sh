#!/usr/bin/env bash
# Renders synthetic test signals through the file renderer and prints the
# listening figures (repeat timing and levels, echo arrival per octave, levels
# through a delay ramp, dips of a moving delay) at 44.1 and 48 kHz and every FFT
# size. Not part of the test command. Usage: scripts/listening-report.sh [options
# of scripts/listening-report.py, e.g. --sizes 2048 --rates 48000]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages python3-numpy python3-scipy
FORKLINE_TARGETS=forkline-render scripts/setup.sh build >/dev/null
exec /usr/bin/python3 scripts/listening-report.py build/forkline-render --jobs "$(nproc)" "$@"
