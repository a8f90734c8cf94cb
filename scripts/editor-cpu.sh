#!/usr/bin/env bash
# Measures the CPU time the desktop app takes with its window open at 900 x 720
# on a virtual display, read from /proc for the app's whole process and for its
# message thread, over several consecutive windows of time. Not part of the
# test command; the machine's other load does not count, only the app's own
# CPU time does.
#
# Modes (MODES, default "idle silence noise"):
#   idle     no audio device at all (no JACK server the app can reach)
#   silence  a private JACK server (dummy backend, 48 kHz, 256) with the app on
#            it and nothing playing
#   noise    the same with steady pink noise played into the app's inputs, so
#            the band view has a new spectrum to show at every tick
#
# Usage: scripts/editor-cpu.sh [path to the app]
# Environment: RUNS (default 3) windows of SECONDS_PER_RUN (default 20) seconds
# each, after SETTLE_SECONDS (default 5) of start-up that are not counted.
set -euo pipefail
cd "$(dirname "$0")/.."

CHECK_NAME=editor-cpu
CHECK_PACKAGES=(xdotool x11-utils libjack-jackd2-dev gcc)
source scripts/lib/jack-session.sh "$0" "$@"

APP="$(realpath "${1:-build/Forkline_artefacts/Release/Standalone/Forkline}")"
need_artefact "$APP" Forkline_Standalone
RUNS="${RUNS:-3}"
SECONDS_PER_RUN="${SECONDS_PER_RUN:-20}"
SETTLE_SECONDS="${SETTLE_SECONDS:-5}"
MODES="${MODES:-idle silence noise}"

gcc -O2 -o "$WORK/feed" scripts/editor-cpu-feed.c -ljack

# CPU ticks (user + system) of a process or thread, from its stat file.
ticks() { sed 's/^.*) //' "$1" | awk '{ print $12 + $13 }'; }
HZ="$(getconf CLK_TCK)"

# The settings of a first start, or with JACK chosen and the input not muted.
write_settings() {
  mkdir -p "$1/Forkline"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    if [ "$2" = jack ]; then
      echo "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"" \
           "audioInputDeviceName=\"system\" audioDeviceRate=\"$RATE\" audioDeviceBufferSize=\"$PERIOD\"/></VALUE>"
      echo '  <VALUE name="shouldMuteInput" val="0"/>'
    fi
    echo '</PROPERTIES>'
  } >"$1/Forkline/Forkline.settings"
}

measure() {
  local mode="$1" config="$WORK/config-$1" window="" app run
  write_settings "$config" "$([ "$mode" = idle ] || echo jack)"
  XDG_CONFIG_HOME="$config" "$APP" >"$WORK/app-$mode.log" 2>&1 &
  app=$!
  pids+=("$app")
  for _ in $(seq 1 150); do
    window="$(xdotool search --pid "$app" --name '^Forkline$' 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || fail "the app ($mode) exited while starting"
    sleep 0.1
  done
  [ -n "$window" ] || fail "the app ($mode) showed no window within 15 s"

  if [ "$mode" != idle ]; then
    wait_for_port Forkline:in_2
    if [ "$mode" = noise ]; then
      "$WORK/feed" Forkline:in_1 Forkline:in_2 >"$WORK/feed.log" 2>&1 &
      pids+=($!)
    fi
  fi

  sleep "$SETTLE_SECONDS"
  kill -0 "$app" 2>/dev/null || fail "the app ($mode) exited"
  local size
  size="$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"

  local results=()
  for run in $(seq "$RUNS"); do
    local p0 m0 p1 m1
    p0="$(ticks "/proc/$app/stat")"; m0="$(ticks "/proc/$app/task/$app/stat")"
    sleep "$SECONDS_PER_RUN"
    p1="$(ticks "/proc/$app/stat")"; m1="$(ticks "/proc/$app/task/$app/stat")"
    results+=("$(awk -v p=$((p1 - p0)) -v m=$((m1 - m0)) -v hz="$HZ" -v s="$SECONDS_PER_RUN" \
                  'BEGIN { printf "%.2f %.2f", 100 * p / hz / s, 100 * m / hz / s }')")
  done

  printf '%s (window %s, %s x %s s):\n' "$mode" "$size" "$RUNS" "$SECONDS_PER_RUN"
  printf '%s\n' "${results[@]}" | awk '
    { process[NR] = $1; message[NR] = $2
      printf "  run %d: process %5.2f %%, message thread %5.2f %% of one core\n", NR, $1, $2 }
    END {
      minp = maxp = process[1]; minm = maxm = message[1]
      for (i = 1; i <= NR; ++i) {
        sp += process[i]; sm += message[i]
        if (process[i] < minp) minp = process[i]; if (process[i] > maxp) maxp = process[i]
        if (message[i] < minm) minm = message[i]; if (message[i] > maxm) maxm = message[i]
      }
      printf "  process: mean %.2f %% (min %.2f, max %.2f); message thread: mean %.2f %% (min %.2f, max %.2f)\n",
             sp / NR, minp, maxp, sm / NR, minm, maxm
    }'
  stop_all
}

echo "app: $APP"
for mode in $MODES; do
  [ "$mode" = idle ] || start_dummy_jack
  measure "$mode"
done
