#!/usr/bin/env bash
# Loads the built LV2 in an independent host (jalv) on a JACK server with the
# dummy backend, feeds it a metronome click and records input and output.
# Passes when the output carries the click, delayed by the default band delay
# (150 ms) plus the reported latency (2048 samples) within three JACK periods,
# with no sample out of range; and when the plug-in, freshly started in jalv's
# generic window, has told the host the value of every parameter it declares,
# each equal to its declared default.
# Usage: scripts/jalv-check.sh [build-dir] [seconds]   (defaults: build, 4)
set -euo pipefail
cd "$(dirname "$0")/.."

CHECK_NAME=jalv-check
CHECK_PACKAGES=(jalv)
source scripts/lib/jack-session.sh "$0" "$@"
BUILD_DIR="${1:-build}"
SECONDS_TO_RECORD="${2:-4}"
BUNDLE_DIR="$BUILD_DIR/Forkline_artefacts/Release/LV2"
need_artefact "$BUNDLE_DIR/Forkline.lv2/manifest.ttl" Forkline_LV2
URI="$(sed -n 's/^<\([^>]*\)>$/\1/p' "$BUNDLE_DIR/Forkline.lv2/manifest.ttl" | head -n 1)"
export LV2_PATH="$(cd "$BUNDLE_DIR" && pwd)"

start_dummy_jack

jalv -i -x -n forkline "$URI" </dev/null >"$WORK/jalv.log" 2>&1 &
pids+=($!)
wait_for_port forkline:audio_out_2

record_click_through forkline:audio_in_1 forkline:audio_in_2 forkline:audio_out_1 forkline:audio_out_2 "$SECONDS_TO_RECORD"

# The JACK graph may move the recorded click by a period or two either way.
/usr/bin/python3 scripts/lib/echo-lag.py "$WORK/out.wav" $((RATE * 150 / 1000 + 2048)) $((3 * PERIOD)) \
  || fail "the LV2's output in jalv does not hold the echo"

# The values a host shows. The generic window asks the plug-in for its values
# and prints (-d) every message the plug-in sends it; the console version
# passes none of them on.
stdbuf -oL jalv.gtk3 -g -d -n forkline-values "$URI" </dev/null >"$WORK/jalv-values.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ "$(grep -c 'patch:Set' "$WORK/jalv-values.log")" -ge 99 ] && break
  sleep 0.1
done
sleep 0.5
kill "${pids[-1]}" 2>/dev/null || true

/usr/bin/python3 - "$BUNDLE_DIR/Forkline.lv2/dsp.ttl" "$WORK/jalv-values.log" <<'EOF' || fail "the LV2 did not tell jalv its values"
import re, sys
ttl, dump = open(sys.argv[1]).read(), open(sys.argv[2]).read()
# Every parameter the bundle declares, with its default.
declared = {m[1]: float(m[2]) for m in re.finditer(r"plug:(\w+)\n\ta lv2:Parameter ;.*?lv2:default ([-0-9.e+]+) ;", ttl, re.S)}
assert len(declared) >= 99, f"only {len(declared)} parameters found in dsp.ttl"
told = {}
for m in re.finditer(r"a patch:Set ;\s*patch:property <[^>]*:(\w+)> ;\s*patch:value \"([^\"]+)\"", dump):
    told[m[1]] = float(m[2])
missing = sorted(set(declared) - set(told))
assert not missing, f"{len(missing)} of {len(declared)} parameters never reported, e.g. {missing[:5]}"
wrong = {k: (told[k], declared[k]) for k in declared if abs(told[k] - declared[k]) > 1e-4 * max(1.0, abs(declared[k]))}
assert not wrong, f"reported values differ from the defaults (told, default): {dict(list(wrong.items())[:5])}"
print(f"jalv-check: the LV2 reported all {len(declared)} parameter values to jalv at start, each its default")
EOF
echo "jalv-check: passed"
