#!/usr/bin/env bash
# Renders a fixed set of cases with forkline-render and prints the sha256 of
# each output's audio (the bytes of its WAV data chunk, so that a change to the
# header alone does not count), one "HASH  CASE" line per case. Two builds that
# print the same list produce the same audio, bit for bit.
# Usage: scripts/render-checksums.sh [build-dir]   (default: build; builds forkline-render there)
# With FORKLINE_KEEP_RENDERS=DIR the rendered files are kept in DIR, to measure
# how far two builds' outputs differ where they are meant to.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=true
FORKLINE_TARGETS=forkline-render scripts/setup.sh "$BUILD_DIR" >/dev/null
RENDER="$BUILD_DIR/forkline-render"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# Inputs: 32-bit float WAV (so the outputs are float too and keep every bit),
# stereo and mono, 2.5 s of noise bursts, a gliding sine and clicks, from a
# fixed generator.
/usr/bin/python3 - "$WORK" <<'EOF'
import math, struct, sys
work = sys.argv[1]

def write_wav(path, rate, channels, frames):
    data = b"".join(struct.pack("<%df" % channels, *f) for f in frames)
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)

def signal(rate, channels):
    seed = 12345
    frames = []
    n = int(rate * 2.5)
    for i in range(n):
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        noise = seed / 0x3fffffff - 1.0
        t = i / rate
        burst = 0.5 * noise if (i // (rate // 4)) % 3 == 0 else 0.0
        glide = 0.3 * math.sin(2 * math.pi * (80 * t + 900 * t * t))
        click = 0.9 if i % (rate // 3) == 0 else 0.0
        left = burst + glide + click
        right = 0.7 * burst - glide + click
        frames.append((left, right)[:channels])
    return frames

write_wav(work + "/stereo44.wav", 44100, 2, signal(44100, 2))
write_wav(work + "/mono48.wav", 48000, 1, signal(48000, 1))
write_wav(work + "/stereo96.wav", 96000, 2, signal(96000, 2))

# A state with a drawn shape on the L-delay LFO and the delays linked, in the
# framework's binary envelope ("VC2!", little-endian length, text, zero).
points = " ".join("%.4f" % (((k * 37) % 128) / 63.5 - 1.0) for k in range(128))
xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<Parameters delayLink="1"><LFO_SHAPES>'
       '<SHAPE lfo="0" drawn="1" points="%s"/></LFO_SHAPES></Parameters>' % points).encode() + b"\0"
with open(work + "/drawn-linked.state", "wb") as f:
    f.write(b"VC2!" + struct.pack("<I", len(xml)) + xml)
EOF

# The bands' delays and feedbacks spread out, for the bands there are (10, 4 or 2).
BANDS_SPREAD=() BANDS_SPREAD_4=() BANDS_SPREAD_2=()
for b in 0 1 2 3 4 5 6 7 8 9; do
  spread=(--set "band${b}_delayL=$((40 + b * 97))" --set "band${b}_delayR=$((700 - b * 53))"
          --set "band${b}_feedback=$((b * 9 % 60))")
  BANDS_SPREAD+=("${spread[@]}")
  if [ "$b" -lt 4 ]; then BANDS_SPREAD_4+=("${spread[@]}"); fi
  if [ "$b" -lt 2 ]; then BANDS_SPREAD_2+=("${spread[@]}"); fi
done
LFOS_MOVING=(--set lfoDelayL_amount=40 --set lfoDelayL_rate=3.3 --set lfoDelayR_amount=-25 --set lfoDelayR_jitter=60
             --set lfoFeedback_amount=30 --set lfoFeedback_smooth=40 --set lfoMix_amount=-35 --set lfoMix_rate=7
             --set lfoLowCut_amount=20 --set lfoLowCut_offset=25 --set lfoHighCut_amount=-30 --set lfoHighCut_rate=0.4)

# The sha256 of a WAV file's data chunk; fails on a file without one.
audio_sha256() {
  /usr/bin/python3 - "$1" <<'PY'
import hashlib, struct, sys
with open(sys.argv[1], "rb") as f:
    riff = f.read()
if riff[:4] != b"RIFF" or riff[8:12] != b"WAVE":
    sys.exit("not a WAV file: " + sys.argv[1])
pos = 12
while pos + 8 <= len(riff):
    kind, size = riff[pos:pos + 4], struct.unpack("<I", riff[pos + 4:pos + 8])[0]
    if kind == b"data":
        data = riff[pos + 8:pos + 8 + size]
        if len(data) != size:
            sys.exit("data chunk cut short: " + sys.argv[1])
        print(hashlib.sha256(data).hexdigest())
        sys.exit(0)
    pos += 8 + size + (size & 1)
sys.exit("no data chunk: " + sys.argv[1])
PY
}

# Every band at a fractional delay with feedback: the time-domain feedback loop.
FRACTIONAL_FEEDBACK=()
for b in 0 1 2 3 4 5 6 7 8 9; do
  FRACTIONAL_FEEDBACK+=(--set "band${b}_delayL=$((237 + b * 31))" --set "band${b}_delayR=$((311 + b * 17))"
                        --set "band${b}_feedback=$((60 + b * 3))")
done

# name|input|options (words split on spaces; no case uses a space in a value)
CASES=(
  "fft512-10bands|stereo44|--set fftSize=512 ${BANDS_SPREAD[*]}"
  "fft1024-10bands|stereo44|--set fftSize=1024 ${BANDS_SPREAD[*]} --block 37"
  "fft2048-10bands|stereo44|--set fftSize=2048 ${BANDS_SPREAD[*]}"
  "fft4096-10bands|stereo44|--set fftSize=4096 ${BANDS_SPREAD[*]} --block 4096"
  "fft2048-4bands|stereo44|--set bands=4 ${BANDS_SPREAD_4[*]}"
  "fft1024-2bands-mono|mono48|--set bands=2 --set fftSize=1024 ${BANDS_SPREAD_2[*]}"
  "lfos-moving|stereo44|${BANDS_SPREAD[*]} ${LFOS_MOVING[*]} --set mix=70 --block 100"
  "lfos-moving-fft512-96k|stereo96|--set fftSize=512 ${BANDS_SPREAD[*]} ${LFOS_MOVING[*]}"
  "feedback95-tail|stereo44|--set band2_feedback=95 --set band3_feedback=95 --set band6_feedback=95 --set band6_delayL=1300 --set mix=50 --tail"
  "cuts|stereo44|${BANDS_SPREAD[*]} --set lowCut=300 --set highCut=4500"
  "tempo-sync|stereo44|--tempo 137 --set syncL=on --set syncR=on --set band2_divL=1/8D --set band5_divR=1/16T --set lfoDelayL_sync=on --set lfoDelayL_div=1/4T --set lfoDelayL_amount=30 --set lfoMix_sync=on --set lfoMix_div=1/16 --set lfoMix_amount=20 --set band4_feedback=70"
  "drawn-shape-linked|stereo44|--state STATE ${BANDS_SPREAD[*]} --set lfoDelayL_amount=50 --set lfoDelayL_rate=2 --set lfoDelayR_amount=90"
  "lfos-moving-4bands-fft4096|stereo96|--set bands=4 --set fftSize=4096 ${BANDS_SPREAD_4[*]} ${LFOS_MOVING[*]} --block 333"
  "solo-one-band|stereo44|${BANDS_SPREAD[*]} --solo 3 --set lfoMix_amount=30"
  "solo-two-of-4-bands-fft512|mono48|--set bands=4 --set fftSize=512 ${BANDS_SPREAD_4[*]} --solo 0,2 --block 64"
  "feedback-loop-fft512|stereo44|--set fftSize=512 ${FRACTIONAL_FEEDBACK[*]} --set mix=60"
  "feedback-loop-fft1024|mono48|--set fftSize=1024 ${FRACTIONAL_FEEDBACK[*]} --block 129"
  "feedback-loop-fft2048|stereo44|--set fftSize=2048 ${FRACTIONAL_FEEDBACK[*]} --tail"
  "feedback-loop-fft4096|stereo96|--set fftSize=4096 ${FRACTIONAL_FEEDBACK[*]} --set mix=80"
)

for entry in "${CASES[@]}"; do
  IFS='|' read -r name input options <<<"$entry"
  options="${options//STATE/$WORK/drawn-linked.state}"
  # shellcheck disable=SC2086
  "$RENDER" "$WORK/$input.wav" "$WORK/$name.wav" $options
  hash="$(audio_sha256 "$WORK/$name.wav")"
  if [ -n "${FORKLINE_KEEP_RENDERS:-}" ]; then cp "$WORK/$name.wav" "$FORKLINE_KEEP_RENDERS/"; fi
  echo "$hash  $name"
done
