#!/usr/bin/env bash
# Builds the state-loading fuzzer with clang and runs it for a bounded time.
# Usage: scripts/fuzz-state.sh SECONDS [extra libFuzzer flags...]
# The working corpus grows in build-fuzz/corpus, seeded from tests/state/corpus;
# crashes, leaks and slow inputs land in build-fuzz/findings/. Copy the ones
# worth keeping into tests/state/corpus, where the state tests replay them.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz-state.sh SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
SECONDS_TO_RUN="$1"
shift

source scripts/ensure-packages.sh
ensure_packages clang libclang-rt-dev cmake ccache

BUILD_DIR=build-fuzz
cmake -S fuzz -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD_DIR" -j2 --target forkline_state_fuzzer

mkdir -p "$BUILD_DIR/corpus" "$BUILD_DIR/findings"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1"
"$BUILD_DIR/forkline_state_fuzzer" \
  -max_total_time="$SECONDS_TO_RUN" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/state.dict -artifact_prefix="$BUILD_DIR/findings/" -print_final_stats=1 \
  "$@" "$BUILD_DIR/corpus" tests/state/corpus
