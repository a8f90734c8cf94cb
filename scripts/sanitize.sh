#!/usr/bin/env bash
# Builds the test programs with clang's sanitizers and runs them.
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer, every test program
#   scripts/sanitize.sh thread    ThreadSanitizer, the reliability program (audio thread
#                                 and message thread together; the engine and processor programs
#                                 replace the allocation functions, which TSan's runtime owns). Not part of the test command:
# each build compiles JUCE from scratch and takes several minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
MODE="${1:-address}"
source scripts/ensure-packages.sh
ensure_packages clang libclang-rt-14-dev
scripts/fetch-fonts.sh >/dev/null 2>&1 || true

case "$MODE" in
  address) FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
           TARGETS=(forkline_engine_tests forkline_processor_tests forkline_reliability_tests forkline_state_tests forkline_gui_tests forkline_editor_tests) ;;
  thread)  FLAGS="-fsanitize=thread -g -O1"
           TARGETS=(forkline_reliability_tests) ;;
  *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac

BUILD="build-san-$MODE"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="${FLAGS%% *}" -DCMAKE_SHARED_LINKER_FLAGS="${FLAGS%% *}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
failed=0
for t in "${TARGETS[@]}"; do
  exe=$(find "$BUILD/tests" -type f -name "$t" | head -1)
  echo "== $t ($MODE)"
  if ! xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" "$exe" --gtest_brief=1; then failed=1; fi
done
exit $failed
