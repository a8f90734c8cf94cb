#!/usr/bin/env bash
# Renders synthetic test signals through the file renderer and measures the
# listening figures (repeat timing and levels, echo arrival per octave, levels
# through a delay ramp, what a moving delay does) at 44.1 and 48 kHz and every
# FFT size, against the targets in tests/data/listening-targets.json. Run
# without options it writes the page docs/listening-report.md (and prints it);
# with options (e.g. --sizes 2048 --rates 48000 or --motion-only, see
# scripts/listening-report.py) it only prints. Exit status 1 when a figure
# misses its target. FORKLINE_JOBS renders that many at once (default: one
# per core). Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages python3-numpy python3-scipy
FORKLINE_TARGETS=forkline-render scripts/setup.sh build >/dev/null
report=(/usr/bin/python3 scripts/listening-report.py build/forkline-render --jobs "${FORKLINE_JOBS:-$(nproc)}" "$@")
if [ "$#" -gt 0 ]; then
  exec "${report[@]}"
fi
page="$(mktemp)"
trap 'rm -f "$page"' EXIT
status=0
"${report[@]}" >"$page" || status=$?
# A page is only kept when the report ran to its end (it ends with the misses).
if grep -q '^## Misses' "$page"; then
  cp "$page" docs/listening-report.md
  cat docs/listening-report.md
  echo "wrote docs/listening-report.md" >&2
fi
exit "$status"
