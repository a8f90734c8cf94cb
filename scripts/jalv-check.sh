#!/usr/bin/env bash
# Loads the built LV2 in an independent host (jalv) on a JACK server with the
# dummy backend, feeds it a metronome click and records input and output.
# Passes when the output carries the click, delayed by the default band delay
# (150 ms) plus the reported latency (2048 samples) within three JACK periods,
# with no sample out of range; and when the plug-in, freshly started in jalv's
# generic window, has told the host the value of every parameter it declares,
# each equal to its declared default; and again after jalv has loaded a factory
# preset (Quarter Echo) as a state: then each value is the preset's.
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
# passes none of them on (it prints 0 for every patch parameter).
# Usage: collect_told_values LOG [jalv arguments...]
collect_told_values() {
  local log="$1"
  shift
  stdbuf -oL jalv.gtk3 -g -d "$@" </dev/null >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    [ "$(grep -c 'patch:Set' "$log")" -ge 99 ] && break
    sleep 0.1
  done
  sleep 0.5
  kill "${pids[-1]}" 2>/dev/null || true
}
collect_told_values "$WORK/jalv-values.log" -n forkline-values "$URI"

# A factory preset as jalv loads a saved state: program 1, the first factory
# preset (the bundle's preset 2).
cat >"$WORK/preset.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
<> a pset:Preset ;
	lv2:appliesTo <$URI> ;
	state:state [ <$URI:Program> "1"^^xsd:int ] .
TTL
collect_told_values "$WORK/jalv-preset.log" -n forkline-preset -l "$WORK/preset.ttl"

/usr/bin/python3 - "$BUNDLE_DIR/Forkline.lv2/dsp.ttl" "$WORK/jalv-values.log" "$WORK/jalv-preset.log" <<'EOF' || fail "the LV2 did not tell jalv its values"
import re, sys
ttl = open(sys.argv[1]).read()
# Every parameter the bundle declares, with its default and its scale points.
blocks = {m[1]: m[2] for m in re.finditer(r"\nplug:(\w+)\n\ta lv2:Parameter ;\n(.*?) \.\n(?=\n)", ttl, re.S)}
declared = {k: float(re.search(r"lv2:default (\S+) ;", b)[1]) for k, b in blocks.items()}
points = {k: {m[1]: float(m[2]) for m in re.finditer(r'rdfs:label "([^"]*)" ;\s*rdf:value (\S+) ;', b)} for k, b in blocks.items()}
assert len(declared) >= 99, f"only {len(declared)} parameters found in dsp.ttl"

def told(path):
    return {m[1]: float(m[2]) for m in re.finditer(r"a patch:Set ;\s*patch:property <[^>]*:(\w+)> ;\s*patch:value \"([^\"]+)\"", open(path).read())}

def compare(path, expected, what):
    values = told(path)
    missing = sorted(set(expected) - set(values))
    assert not missing, f"{what}: {len(missing)} of {len(expected)} parameters never reported, e.g. {missing[:5]}"
    wrong = {k: (values[k], expected[k]) for k in expected if abs(values[k] - expected[k]) > 1e-4 * max(1.0, abs(expected[k]))}
    assert not wrong, f"{what}: reported values differ (told, expected): {dict(list(wrong.items())[:5])}"
    print(f"jalv-check: the LV2 reported all {len(expected)} parameter values to jalv {what}")

compare(sys.argv[2], declared, "at start, each its default")
# Quarter Echo (processor/FactoryPresets.cpp):
# syncL=on syncR=on all_divL=1/4 all_divR=1/4 all_feedback=35 mix=35.
preset = dict(declared, syncL=points["syncL"]["On"], syncR=points["syncR"]["On"], mix=35.0)
for b in range(10):
    preset.update({f"band{b}_divL": points[f"band{b}_divL"]["1/4"], f"band{b}_divR": points[f"band{b}_divR"]["1/4"],
                   f"band{b}_feedback": 35.0})
compare(sys.argv[3], preset, "after loading the preset Quarter Echo as a state, each the preset's")
EOF
echo "jalv-check: passed"
