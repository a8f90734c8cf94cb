#!/usr/bin/env bash
# Loads the built LV2 in an independent host (jalv) on a JACK server with the
# dummy backend, feeds it a metronome click and records input and output.
# Passes when the output carries the click, delayed by the default band delay
# (150 ms) plus the reported latency (2048 samples) within three JACK periods,
# with no sample out of range.
# Usage: scripts/jalv-check.sh [build-dir] [seconds]   (defaults: build, 4)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
SECONDS_TO_RECORD="${2:-4}"
BUNDLE_DIR="$BUILD_DIR/Forkline_artefacts/Release/LV2"
URI="$(sed -n 's/^<\([^>]*\)>$/\1/p' "$BUNDLE_DIR/Forkline.lv2/manifest.ttl" | head -n 1)"

if [ ! -f "$BUNDLE_DIR/Forkline.lv2/manifest.ttl" ]; then
  echo "jalv-check: no LV2 bundle in $BUNDLE_DIR (build the Forkline_LV2 target first)" >&2
  exit 2
fi

source scripts/ensure-packages.sh
ensure_packages jalv jackd2 python3

WORK="$(mktemp -d)"
export JACK_DEFAULT_SERVER="forkline-check-$$"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$(cd "$BUNDLE_DIR" && pwd)"
pids=()
# Clients first, then the server; a JACK client whose server has gone can
# ignore SIGTERM, so whatever is left after a moment is killed outright.
cleanup() {
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do kill "${pids[k]}" 2>/dev/null || true; sleep 0.3; done
  sleep 1
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap "exit 1" INT TERM

wait_for_port() {
  for _ in $(seq 1 100); do
    jack_lsp 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.1
  done
  echo "jalv-check: port $1 never appeared" >&2
  cat "$WORK"/*.log >&2 || true
  exit 1
}

jackd --no-realtime -d dummy -r 48000 -p 256 >"$WORK/jackd.log" 2>&1 &
pids+=($!)
wait_for_port system:playback_1

jalv -i -x -n forkline "$URI" </dev/null >"$WORK/jalv.log" 2>&1 &
pids+=($!)
wait_for_port forkline:audio_out_2

jack_metro -n metro -b 120 -f 880 -D 20 -A 0.5 >"$WORK/metro.log" 2>&1 &
pids+=($!)
wait_for_port metro:120_bpm

jack_connect metro:120_bpm forkline:audio_in_1
jack_connect metro:120_bpm forkline:audio_in_2
timeout -k 5 $((SECONDS_TO_RECORD + 20)) jack_rec -f "$WORK/out.wav" -d "$SECONDS_TO_RECORD" -b 32 \
  metro:120_bpm forkline:audio_out_1 forkline:audio_out_2 >"$WORK/rec.log" 2>&1

python3 - "$WORK/out.wav" <<'EOF'
import struct, sys, math
data = open(sys.argv[1], "rb").read()
# A WAV file: find the format and data chunks.
pos, fmt, frames = 12, None, None
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    body = data[pos + 8:pos + 8 + size]
    if cid == b"fmt ":
        fmt = struct.unpack("<HHIIHH", body[:16])
    elif cid == b"data":
        frames = body
    pos += 8 + size + (size & 1)
tag, channels, rate, _, _, bits = fmt
assert channels == 3, f"expected 3 channels, got {channels}"
width = bits // 8
if tag == 3 or (tag == 0xFFFE and bits == 32 and width == 4):
    samples = struct.unpack("<%df" % (len(frames) // 4), frames[: len(frames) // 4 * 4])
else:
    samples = [v / 2147483648.0 for v in struct.unpack("<%di" % (len(frames) // 4), frames[: len(frames) // 4 * 4])]
n = len(samples) // channels
chans = [samples[c::channels][:n] for c in range(channels)]
for c in range(channels):
    bad = [x for x in chans[c] if not math.isfinite(x) or abs(x) > 4.0]
    assert not bad, f"channel {c} has {len(bad)} samples that are not finite or far out of range"
def onsets(x, level, quiet=2000):
    # Where the signal rises above the level after a stretch of silence.
    found, last = [], -quiet
    for i, v in enumerate(x):
        if abs(v) > level:
            if i - last >= quiet:
                found.append(i)
            last = i
    return found
clicks = onsets(chans[0], 0.1)
assert clicks, "the metronome was not recorded"
expected = 0.150 * rate + 2048
# The JACK graph may move the recorded click by a period or two either way.
tolerance = 3 * 256
for c in (1, 2):
    peak = max(abs(v) for v in chans[c])
    assert peak > 0.1, f"output {c} is silent (peak {peak:.4f})"
    echoes = [i for i in onsets(chans[c], 0.25 * peak) if i > clicks[0]]
    assert echoes, f"output {c}: no echo after the first recorded click"
    lag = echoes[0] - max(k for k in clicks if k <= echoes[0])
    print(f"output {c}: peak {peak:.3f}, click delayed by {lag} samples (expected about {expected:.0f})")
    assert abs(lag - expected) <= tolerance, f"output {c}: delay {lag} is not {expected:.0f} +/- {tolerance}"
print(f"jalv-check: {n} frames at {rate} Hz recorded, the LV2 ran in jalv")
EOF
