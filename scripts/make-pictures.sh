#!/usr/bin/env bash
# Makes the README's pictures from the real programs:
#   docs/editor.png       the desktop app's window, on a virtual X display
#   docs/editor-annotated.png, docs/editor-play-annotated.png
#                         the editor's TIME and PLAY pages with their
#                         controls numbered as in the README's list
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
# Usage: [FORKLINE_BEFORE_RENDER=path] [FORKLINE_PICTURES=editor] scripts/make-pictures.sh [build-dir]
# (FORKLINE_PICTURES=editor makes only the editor's three pictures.)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages xvfb xauth x11-utils xdotool imagemagick sox python3-numpy python3-scipy python3-matplotlib fonts-dejavu-core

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
app="$1" out="$2" config="$3" playOut="$4"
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
# The PLAY page: a click on its caption in the TIME panel's header, at
# (96, 75) of the editor's 900 by 720 design, which fills the window's width
# inside a 4-pixel border at its bottom.
read -r w h < <(identify -format '%w %h\n' "$out")
x=$((4 + 96 * (w - 8) / 900)) y=$((h - 4 - (w - 8) * 720 / 900 + 75 * (w - 8) / 900))
xdotool mousemove --window "$window" "$x" "$y" click 1
sleep 1
import -window "$window" "$playOut"
EOF
xvfb-run -a -s "-screen 0 1280x1000x24 -noreset" bash "$work/shoot.sh" "$PWD/$app" "$work/editor.png" "$work/config" "$work/play.png"
# Only the editor: it fills the window's width inside a 4-pixel border, at the
# bottom of the window, below the title bar and the standalone's notices.
read -r width height < <(identify -format '%w %h\n' "$work/editor.png")
editor_width=$((width - 8)) editor_height=$(((width - 8) * 720 / 900))
crop="${editor_width}x${editor_height}+4+$((height - 4 - editor_height))"
convert "$work/editor.png" -crop "$crop" +repage -strip docs/editor.png
convert "$work/play.png" -crop "$crop" +repage -strip "$work/play-editor.png"
echo "wrote docs/editor.png ($(identify -format '%wx%h' docs/editor.png))"

# The numbers of the README's list of controls, each at a point of the
# editor's 900 by 720 design: a plum disc ringed in white, its number in white.
number_controls() {
  local in="$1" out="$2" w h n cx cy
  shift 2
  (($# % 3 == 0)) || { echo "make-pictures: number, x and y for every control" >&2; return 1; }
  local args=()
  read -r w h < <(identify -format '%w %h\n' "$in")
  while [ $# -gt 0 ]; do
    n="$1" cx=$(($2 * w / 900)) cy=$(($3 * w / 900))
    args+=(-fill '#8A3F86' -stroke white -strokewidth 2 -draw "circle $cx,$cy $((cx + 10)),$cy"
           -stroke none -fill white -gravity center -annotate "$(printf '%+d%+d' $((cx - w / 2)) $((cy - h / 2)))" "$n"
           -gravity northwest)
    shift 3
  done
  convert "$in" -font /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf -pointsize 12 "${args[@]}" -strip "$out"
}
number_controls docs/editor.png docs/editor-annotated.png \
  1 95 130  2 345 130  3 280 100  4 95 205  5 95 260  6 345 260  7 95 375  8 345 375 \
  9 590 110  10 845 130  11 560 380  12 552 432  13 75 450  14 400 450  15 745 450 \
  16 55 540  17 120 540  18 548 697  19 432 75
number_controls "$work/play-editor.png" docs/editor-play-annotated.png \
  20 128 75  21 80 110  22 44 144  23 300 100  24 425 100  25 113 232  26 363 232 \
  27 92 340  28 175 344  29 300 344  30 467 340
echo "wrote docs/editor-annotated.png and docs/editor-play-annotated.png"
[ "${FORKLINE_PICTURES:-}" = editor ] && exit 0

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
