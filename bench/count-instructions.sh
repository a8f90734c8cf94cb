#!/usr/bin/env bash
# Instructions per frame of the processor at every FFT size and setting of
# the benchmark, counted by callgrind (exact and repeatable where the CPU's
# own counters are not available, as in most virtual machines). Each count
# covers the engine's process() calls of one benchmark's set-up (three seconds
# of audio) and its few timed hops, divided by the frames they ran.
# Usage: bench/count-instructions.sh [benchmark program]   (default: build-bench/bench/forkline_bench)
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH="${1:-build-bench/bench/forkline_bench}"
command -v valgrind >/dev/null || { echo "count-instructions: valgrind is not installed" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

printf "%6s %-8s %16s\n" FFT setting "instructions/hop"
for n in 512 1024 2048 4096; do
  for setting in default busy moving shift spray; do
    out="$WORK/$n-$setting.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='forkline::SpectralEngine::process(*' \
      "$BENCH" --benchmark_filter="^engine/$n/$setting\$" --benchmark_min_time=0.001 >/dev/null 2>&1
    /usr/bin/python3 - "$out" "$n" "$setting" <<'PY'
import re, sys
path, n, setting = sys.argv[1:]
names, frames, total = {}, 0, 0
lines = open(path).read().split("\n")
for i, line in enumerate(lines):
    m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
    if m and m.group(2):
        names[m.group(1)] = m.group(2)
    if line.startswith("cfn=") and "SpectralEngine::runFrame" in names.get(m.group(1), ""):
        frames += int(lines[i + 1].split()[0].split("=")[1])
    if line.startswith("summary:") or line.startswith("totals:"):
        total = int(line.split()[1])
if frames == 0:
    sys.exit("count-instructions: no frame ran in " + path)
print("%6s %-8s %16.0f" % (n, setting, total / frames))
PY
  done
done
