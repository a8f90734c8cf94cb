#!/usr/bin/env bash
# Makes the README's pictures from the real programs:
#   docs/editor.png       the desktop app's window, on a virtual X display
#   docs/spectrogram.png  two clicks before and after forkline-render, with
#                         every octave band delayed by a time of its own
#   docs/delay-sweep.png  a chord and clicks before and after a delay swept
#                         while they pass
#   docs/delay-sweep-before.png  the same through another renderer (one built
#                         from an older commit), when FORKLINE_BEFORE_RENDER
#                         names it
#   docs/freeze.png, docs/shimmer.png, docs/ducking.png, docs/ping-pong.png
#                         the freeze, the shifted echoes, the ducking and the
#                         ping-pong (scripts/make-effect-pictures.sh)
# Usage: [FORKLINE_BEFORE_RENDER=path] scripts/make-pictures.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages xvfb xauth x11-utils xdotool imagemagick sox python3-numpy python3-scipy python3-matplotlib

build="${1:-build}"
FORKLINE_TARGETS="Forkline_Standalone forkline-render" bash scripts/setup.sh "$build" >/dev/null
app="$build/Forkline_artefacts/Release/Standalone/Forkline"
render="$build/forkline-render"
mkdir -p docs
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# --- the editor ------------------------------------------------------------
# A fresh settings folder, so the picture shows the defaults.
cat >"$work/shoot.sh" <<'EOF'
set -euo pipefail
app="$1" out="$2" config="$3"
XDG_CONFIG_HOME="$config" "$app" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 1 150); do
  window="$(xdotool search --onlyvisible --name '^Forkline$' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "make-pictures: the app's window did not appear" >&2; exit 1; }
sleep 4 # the first paint and the timers' first ticks
import -window "$window" "$out"
EOF
xvfb-run -a -s "-screen 0 1280x1000x24" bash "$work/shoot.sh" "$PWD/$app" "$work/editor.png" "$work/config"
# Only the editor: it fills the window's width inside a 4-pixel border, at the
# bottom of the window, below the title bar and the standalone's notices.
read -r width height < <(identify -format '%w %h\n' "$work/editor.png")
editor_width=$((width - 8)) editor_height=$(((width - 8) * 720 / 900))
convert "$work/editor.png" -crop "${editor_width}x${editor_height}+4+$((height - 4 - editor_height))" +repage -strip docs/editor.png
echo "wrote docs/editor.png ($(identify -format '%wx%h' docs/editor.png))"

# --- before and after ------------------------------------------------------
# Two short noise bursts, one second apart: every band starts at the same moment.
# -D: no dither, so the silence between the clicks stays digital silence.
sox -D -n -r 48000 -c 2 -b 16 "$work/clicks.wav" synth 0.004 whitenoise fade q 0 0.004 0.003 gain -6 pad 0.1 0.896 repeat 1
# Band 0 (31 Hz) waits 60 ms, each octave up 60 ms more, up to 600 ms at 16 kHz.
settings=(--set mix=50)
for band in $(seq 0 9); do
  ms=$((60 + 60 * band))
  settings+=(--set "band${band}_delayL=$ms" --set "band${band}_delayR=$ms")
done
"$render" "$work/clicks.wav" "$work/after.wav" "${settings[@]}" --tail --bits 16
/usr/bin/python3 scripts/spectrogram.py "$work/clicks.wav" "$work/after.wav" docs/spectrogram.png \
  "Two clicks, one second apart" \
  "After forkline-render: mix 50 %, each octave band delayed by its own time (60 ms at 31 Hz up to 600 ms at 16 kHz)"
echo "wrote docs/spectrogram.png"

# --- a delay in motion -----------------------------------------------------
# A six-note chord with a click every half second, through every band at
# 300 ms swept by +-10 ms at 0.5 Hz (N = 4096, where a moving delay used to
# cancel itself): the partials stay whole and each click comes back once.
PYTHONPATH=scripts/lib /usr/bin/python3 - "$work/chord.wav" <<'PY'
import sys
import numpy as np
import forkline_audio as fa
rate = 48000
t = np.arange(int(4.5 * rate)) / rate
x = fa.chord(t, 0.1)
x[int(0.25 * rate)::rate // 2] += 0.6
fa.write_wav16(sys.argv[1], rate, x)
PY
sweep=(--set fftSize=4096 --set mix=100 --set lfoDelayL_rate=0.5 --set lfoDelayL_amount=0.5
       --set lfoDelayR_rate=0.5 --set lfoDelayR_amount=0.5)
for band in $(seq 0 9); do
  sweep+=(--set "band${band}_delayL=300" --set "band${band}_delayR=300")
done
"$render" "$work/chord.wav" "$work/swept.wav" "${sweep[@]}" --bits 16
/usr/bin/python3 scripts/spectrogram.py "$work/chord.wav" "$work/swept.wav" docs/delay-sweep.png \
  "A six-note chord with a click every half second" \
  "After forkline-render: every band at 300 ms swept by ±10 ms at 0.5 Hz, N = 4096, mix 100 %"
echo "wrote docs/delay-sweep.png"
if [ -n "${FORKLINE_BEFORE_RENDER:-}" ]; then
  "$FORKLINE_BEFORE_RENDER" "$work/chord.wav" "$work/swept-before.wav" "${sweep[@]}" --bits 16
  /usr/bin/python3 scripts/spectrogram.py "$work/chord.wav" "$work/swept-before.wav" docs/delay-sweep-before.png \
    "A six-note chord with a click every half second" \
    "Before moving delays were held: the same sweep, N = 4096, mix 100 %"
  echo "wrote docs/delay-sweep-before.png"
fi

# --- freeze, shimmer, ducking, ping-pong -----------------------------------
bash scripts/make-effect-pictures.sh "$build" docs
