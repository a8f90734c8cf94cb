#!/usr/bin/env bash
# Builds the benchmarks in their own build directory and runs them: CPU time of
# the processor per second of stereo 48 kHz audio at every FFT size, next to
# the floor of the transforms alone, with the ratios, the hop spread, the
# construction time, the memory and the editor's timers. Not part of the test
# command. Usage: scripts/bench.sh [repetitions] [extra benchmark arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

REPS="${1:-5}"
shift || true
BUILD_DIR=build-bench
LOG="$BUILD_DIR/build.log"

mkdir -p "$BUILD_DIR"
if ! scripts/setup.sh "$BUILD_DIR" -DFORKLINE_BUILD_BENCH=ON -DFORKLINE_BUILD_TESTS=OFF >"$LOG" 2>&1 ||
   ! cmake --build "$BUILD_DIR" -j"$(nproc)" --target forkline_bench >>"$LOG" 2>&1; then
  tail -40 "$LOG"
  echo "bench: the build failed (full log in $LOG)" >&2
  exit 1
fi

# The editor benchmarks create windows' contents; give them a display if there is none.
RUN=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  RUN=(xvfb-run -a -s "-screen 0 1920x1200x24 -noreset")
fi
# On one core: the cores of a shared machine can differ in speed by a third or
# more, and a run that moves between them compares nothing.
if command -v taskset >/dev/null; then
  RUN=(taskset -c 0 "${RUN[@]}")
fi
"${RUN[@]}" "$BUILD_DIR/bench/forkline_bench" --benchmark_repetitions="$REPS" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 "$@"
