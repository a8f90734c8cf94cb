#!/usr/bin/env bash
# Makes the pictures of the freeze, the shimmer, the ducking and the ping-pong,
# each a pair of spectrograms of signals synthesised here and rendered with
# forkline-render:
#   docs/freeze.png     a phrase of notes, and the phrase frozen from 1.5 s to
#                       4.5 s (freeze switched on and off with --at)
#   docs/shimmer.png    a short chord burst, and its echoes shifted up an octave
#                       each time round (shift +12 st, feedback 70 %, 300 ms)
#   docs/ducking.png    the echoes of two held notes with gaps between them,
#                       rendered with duck 0 % and with duck 100 %
#   docs/ping-pong.png  the left and the right side of clicks fed in on the
#                       left, their echoes crossing from side to side
# Called by scripts/make-pictures.sh; on its own:
#   scripts/make-effect-pictures.sh [build-dir] [picture-folder]
# (the folder defaults to docs).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages sox python3-numpy python3-scipy python3-matplotlib

build="${1:-build}"
out="${2:-docs}"
render="$build/forkline-render"
[ -x "$render" ] || FORKLINE_TARGETS=forkline-render bash scripts/setup.sh "$build" >/dev/null
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The inputs, 16-bit at 48 kHz, mono but for the clicks of the ping-pong.
PYTHONPATH=scripts/lib /usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from scipy.io import wavfile
import forkline_audio as fa

work, rate = sys.argv[1], 48000

def notes(t, hz):
    """A note with three harmonics and a soft attack and release."""
    shape = np.minimum(1.0, np.minimum(t / 0.01, (t[-1] - t) / 0.05))
    return shape * sum(0.15 / k * np.sin(2 * np.pi * k * hz * t) for k in (1, 2, 3))

# Twelve notes, one every half second, up and down an A minor arpeggio.
phrase_hz = [220.0, 261.63, 329.63, 440.0, 523.25, 659.26, 880.0, 659.26, 523.25, 440.0, 329.63, 261.63]
half = np.arange(rate // 2) / rate
phrase = np.concatenate([notes(half, hz) for hz in phrase_hz] + [np.zeros(rate)])
fa.write_wav16(f"{work}/phrase.wav", rate, phrase)

# A 150 ms burst of the six-note chord, then five seconds of silence for the echoes.
t = np.arange(int(0.15 * rate)) / rate
burst = fa.chord(t, 0.08) * np.minimum(1.0, np.minimum(t / 0.005, (t[-1] - t) / 0.02))
fa.write_wav16(f"{work}/burst.wav", rate, np.concatenate([np.zeros(rate // 4), burst, np.zeros(5 * rate)]))

# Two sung-like phrases, each a 220 Hz note held 1.5 s with a gap of 1.5 s after it.
held = notes(np.arange(3 * rate // 2) / rate, 220.0)
gap = np.zeros(3 * rate // 2)
fa.write_wav16(f"{work}/phrases.wav", rate, np.concatenate([held, gap, held, gap]))

# Three clicks on the left, a second and a half apart, then room for the
# echoes; the right side is silent.
x = np.zeros((6 * rate, 2))
for start in (rate // 4, rate * 7 // 4, rate * 13 // 4):
    x[start:start + 192, 0] = 0.6 * np.hanning(192) * np.sin(2 * np.pi * 2000.0 * np.arange(192) / rate)
wavfile.write(f"{work}/left-clicks.wav", rate, (x * 32767).astype(np.int16))
PY

draw() { # draw BEFORE AFTER PICTURE BEFORE_TITLE AFTER_TITLE
  /usr/bin/python3 scripts/spectrogram.py "$@"
  echo "wrote $3"
}

# --- freeze ----------------------------------------------------------------
"$render" "$work/phrase.wav" "$work/frozen.wav" --bits 16 --set mix=100 --set all_delayL=120 --set all_delayR=120 \
  --at 1.5 freeze=on --at 4.5 freeze=off
draw "$work/phrase.wav" "$work/frozen.wav" "$out/freeze.png" \
  "A phrase of twelve notes, one every half second" \
  "After forkline-render: freeze (Hold) on at 1.5 s and off at 4.5 s (--at), every band at 120 ms, mix 100 %"

# --- shimmer ---------------------------------------------------------------
"$render" "$work/burst.wav" "$work/shimmer-full.wav" --bits 16 --set mix=100 --set shift=12 \
  --set all_delayL=300 --set all_delayR=300 --set all_feedback=70
# The echoes have left the audio band by 2.5 s: the first 3 s show them all.
sox "$work/burst.wav" "$work/burst-3s.wav" trim 0 3
sox "$work/shimmer-full.wav" "$work/shimmer.wav" trim 0 3
draw "$work/burst-3s.wav" "$work/shimmer.wav" "$out/shimmer.png" \
  "A 150 ms chord burst" \
  "After forkline-render: shift +12 st, feedback 70 %, every band at 300 ms, mix 100 %: each echo an octave up"

# --- ducking ---------------------------------------------------------------
ducking=(--bits 16 --set mix=100 --set all_delayL=250 --set all_delayR=250 --set all_feedback=60)
"$render" "$work/phrases.wav" "$work/unducked.wav" "${ducking[@]}" --set duck=0
"$render" "$work/phrases.wav" "$work/ducked.wav" "${ducking[@]}" --set duck=100
draw "$work/unducked.wav" "$work/ducked.wav" "$out/ducking.png" \
  "The echoes alone (mix 100 %) of a 220 Hz note held 0-1.5 s and 3-4.5 s, every band at 250 ms, feedback 60 %: duck 0 %" \
  "The same with duck 100 % (release 250 ms): the echoes wait for the gaps"

# --- ping-pong -------------------------------------------------------------
"$render" "$work/left-clicks.wav" "$work/ping-pong.wav" --bits 16 --set mix=100 --set pingPong=on \
  --set all_delayL=250 --set all_delayR=250 --set all_feedback=60
sox "$work/ping-pong.wav" "$work/left.wav" remix 1
sox "$work/ping-pong.wav" "$work/right.wav" remix 2
draw "$work/left.wav" "$work/right.wav" "$out/ping-pong.png" \
  "Left: three clicks fed in on the left, ping-pong on, every band at 250 ms, feedback 60 %, mix 100 %" \
  "Right"
