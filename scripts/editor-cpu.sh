#!/usr/bin/env bash
# Measures the CPU time the desktop app takes with its window open at 900 x 720
# on a virtual display of its own, read from /proc for the app's process and
# for its message thread, over several consecutive windows of time. Not part of
# the test command; the machine's other load does not count, only the app's own
# CPU time does.
#
# Modes (MODES, default "idle silence noise"):
#   idle     no audio device at all (no JACK server the app can reach)
#   silence  a JACK dummy server at 48 kHz / 256, the app on it, nothing playing
#   noise    the same with pink noise played into the app's inputs, so the band
#            view has a new spectrum to show at every tick
# The JACK modes need an app built with JACK support; without it they are skipped.
#
# Usage: scripts/editor-cpu.sh [path to the app]
# Environment: RUNS (default 3) windows of SECONDS_PER_RUN (default 20) seconds,
# after SETTLE_SECONDS (default 5) of start-up that is not counted.
set -euo pipefail
cd "$(dirname "$0")/.."

APP="$(realpath "${1:-build/Forkline_artefacts/Release/Standalone/Forkline}")"
RUNS="${RUNS:-3}"
SECONDS_PER_RUN="${SECONDS_PER_RUN:-20}"
SETTLE_SECONDS="${SETTLE_SECONDS:-5}"
MODES="${MODES:-idle silence noise}"

source scripts/ensure-packages.sh
ensure_packages xvfb x11-utils jackd2 libjack-jackd2-dev gcc

[ -x "$APP" ] || { echo "editor-cpu: no app at $APP (build Forkline_Standalone first)" >&2; exit 1; }

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# A display of our own, so nothing else draws on it and its size is known.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$WORK/display")"

# A JACK server name of our own, so no other server on the machine is found.
export JACK_DEFAULT_SERVER="forkline-cpu-$$"
export JACK_NO_AUDIO_RESERVATION=1
# Nothing may start a server of its own behind our back (the ALSA device scan
# tries to when the JACK plug-in for ALSA is installed).
export JACK_NO_START_SERVER=1

gcc -O2 -o "$WORK/feed" scripts/editor-cpu-feed.c -ljack

# CPU ticks (user + system) of a process or thread from its stat file.
ticks() { sed 's/^.*) //' "$1" 2>/dev/null | awk '{ print $12 + $13 }'; }
HZ="$(getconf CLK_TCK)"

write_settings() { # $1: config home, $2: "jack" or ""
  mkdir -p "$1/Forkline"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    if [ "$2" = jack ]; then
      echo '  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="256"/></VALUE>'
      echo '  <VALUE name="shouldMuteInput" val="0"/>'
    fi
    echo '</PROPERTIES>'
  } >"$1/Forkline/Forkline.settings"
}

wait_for_window() {
  local i
  for i in $(seq 150); do
    if xwininfo -root -children 2>/dev/null | grep -q '"Forkline": ("Forkline"'; then return 0; fi
    sleep 0.2
  done
  return 1
}

measure() { # $1: mode
  local mode="$1" config="$WORK/config-$1" jackd_pid="" feed_pid="" app_pid
  write_settings "$config" "$([ "$mode" = idle ] || echo jack)"

  if [ "$mode" != idle ]; then
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >"$WORK/jackd-$mode.log" 2>&1 &
    jackd_pid=$!
    PIDS+=("$jackd_pid")
    for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.2; done
  fi

  XDG_CONFIG_HOME="$config" "$APP" >"$WORK/app-$mode.log" 2>&1 &
  app_pid=$!
  PIDS+=("$app_pid")
  if ! wait_for_window; then
    echo "editor-cpu: $mode: the window did not appear" >&2
    kill "$app_pid" 2>/dev/null || true
    return 1
  fi

  if [ "$mode" != idle ]; then
    for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^Forkline:in_1$' && break; sleep 0.2; done
    if ! jack_lsp 2>/dev/null | grep -q '^Forkline:in_1$'; then
      echo "$mode: skipped (the app offers no JACK client; build it with JACK support)"
      kill "$app_pid" "$jackd_pid" 2>/dev/null || true
      wait "$app_pid" "$jackd_pid" 2>/dev/null || true
      return 0
    fi
    if [ "$mode" = noise ]; then
      "$WORK/feed" Forkline:in_1 Forkline:in_2 >"$WORK/feed.log" 2>&1 &
      feed_pid=$!
      PIDS+=("$feed_pid")
    fi
  fi

  sleep "$SETTLE_SECONDS"
  local size
  size="$(xwininfo -root -children 2>/dev/null | grep '"Forkline": ("Forkline"' | sed 's/.*) *//' | awk '{ print $1 }')"

  local run results=()
  for run in $(seq "$RUNS"); do
    local p0 m0 p1 m1
    p0="$(ticks "/proc/$app_pid/stat")"; m0="$(ticks "/proc/$app_pid/task/$app_pid/stat")"
    sleep "$SECONDS_PER_RUN"
    p1="$(ticks "/proc/$app_pid/stat")"; m1="$(ticks "/proc/$app_pid/task/$app_pid/stat")"
    results+=("$(awk -v p=$((p1 - p0)) -v m=$((m1 - m0)) -v hz="$HZ" -v s="$SECONDS_PER_RUN" \
                  'BEGIN { printf "%.2f %.2f", 100 * p / hz / s, 100 * m / hz / s }')")
  done

  printf '%s (window %s, %s x %s s):\n' "$mode" "$size" "$RUNS" "$SECONDS_PER_RUN"
  printf '%s\n' "${results[@]}" | awk '
    { process[NR] = $1; message[NR] = $2; printf "  run %d: process %5.2f %%, message thread %5.2f %% of one core\n", NR, $1, $2 }
    END {
      n = NR; minp = maxp = process[1]; minm = maxm = message[1]; sp = sm = 0
      for (i = 1; i <= n; ++i) {
        sp += process[i]; sm += message[i]
        if (process[i] < minp) minp = process[i]; if (process[i] > maxp) maxp = process[i]
        if (message[i] < minm) minm = message[i]; if (message[i] > maxm) maxm = message[i]
      }
      printf "  process: mean %.2f %% (min %.2f, max %.2f); message thread: mean %.2f %% (min %.2f, max %.2f)\n", sp / n, minp, maxp, sm / n, minm, maxm
    }'

  kill "$app_pid" ${feed_pid:+"$feed_pid"} ${jackd_pid:+"$jackd_pid"} 2>/dev/null || true
  wait "$app_pid" ${feed_pid:+"$feed_pid"} ${jackd_pid:+"$jackd_pid"} 2>/dev/null || true
}

echo "app: $APP"
for mode in $MODES; do
  measure "$mode"
done
