#!/usr/bin/env bash
# Runs the desktop app on a JACK server with the dummy backend, JACK chosen in
# its settings file, and checks it from the outside:
#  - it appears as the JACK client "Forkline" with ports in_1, in_2, out_1, out_2;
#  - a metronome click played into its inputs comes back on both outputs as the
#    default 150 ms echo, after the plug-in's latency (2048 samples), within
#    three JACK periods;
#  - it prints the latency JACK reports on its ports;
#  - with no JACK server running, the same settings still give a window, and
#    the app quits promptly on SIGTERM, saving its settings with the JACK choice
#    kept for the next run.
# Usage: scripts/jack-app-check.sh [build-dir] [seconds]   (defaults: build, 3)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
SECONDS_TO_RECORD="${2:-3}"
APP="$BUILD_DIR/Forkline_artefacts/Release/Standalone/Forkline"
RATE=48000
PERIOD=256

if [ ! -x "$APP" ]; then
  echo "jack-app-check: no desktop app at $APP (build the Forkline_Standalone target first)" >&2
  exit 2
fi

source scripts/ensure-packages.sh
ensure_packages jackd2 xvfb xauth xdotool python3-numpy python3-scipy

# The app needs a display; ctest runs under Xvfb, a plain call may not.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

WORK="$(mktemp -d)"
export JACK_DEFAULT_SERVER="forkline-app-check-$$"
export JACK_NO_AUDIO_RESERVATION=1
# Our JACK tools must not start a server of their own while ours comes up.
export JACK_NO_START_SERVER=1
export XDG_CONFIG_HOME="$WORK/config"
SETTINGS="$XDG_CONFIG_HOME/Forkline/Forkline.settings"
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

fail() {
  echo "jack-app-check: $*" >&2
  for log in "$WORK"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
  exit 1
}

wait_for_port() {
  for _ in $(seq 1 150); do
    jack_lsp 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.1
  done
  fail "port $1 never appeared"
}

# The device setup as the app's device panel stores it, with JACK chosen and
# the input not muted (the app mutes it by default to avoid a feedback loop).
mkdir -p "$(dirname "$SETTINGS")"
cat >"$SETTINGS" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="$RATE" audioDeviceBufferSize="$PERIOD"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF

# Starts the app (its process id in $app) and waits for its window.
start_app() {
  "$APP" >"$WORK/app-$1.log" 2>&1 &
  app=$!
  pids+=("$app")
  for _ in $(seq 1 150); do
    xdotool search --pid "$app" --name '^Forkline$' >/dev/null 2>&1 && return 0
    kill -0 "$app" 2>/dev/null || fail "the app ($1) exited while starting"
    sleep 0.1
  done
  fail "the app ($1) showed no window within 15 s"
}

# Quits the app the way a session ending does. Its message loop handles the
# request and saves the settings (with the plug-in state), so a prompt, orderly
# exit shows the app was not stuck.
stop_app() {
  kill "$app"
  for _ in $(seq 1 100); do
    if ! kill -0 "$app" 2>/dev/null; then
      wait "$app" 2>/dev/null || true
      grep -q 'name="filterState"' "$SETTINGS" || fail "the app quit without saving its state"
      grep -q 'deviceType="JACK"' "$SETTINGS" || fail "the settings no longer choose JACK"
      return 0
    fi
    sleep 0.1
  done
  fail "the app did not quit within 10 s of SIGTERM"
}

# --- With a JACK server --------------------------------------------------------
jackd --no-realtime -d dummy -r "$RATE" -p "$PERIOD" >"$WORK/jackd.log" 2>&1 &
pids+=($!)
wait_for_port system:playback_1

start_app jack
wait_for_port Forkline:out_2

ports="$(jack_lsp | grep '^Forkline:' | sort | tr '\n' ' ')"
[ "$ports" = "Forkline:in_1 Forkline:in_2 Forkline:out_1 Forkline:out_2 " ] \
  || fail "the app's JACK ports are: $ports"
echo "jack-app-check: JACK client Forkline with ports $ports"

# What JACK tells other clients about the delay through Forkline's ports.
for port in Forkline:in_1 Forkline:out_1; do
  echo "jack-app-check: $(jack_lsp -l "$port" | tr -s '\n\t' '  ')"
done

jack_metro -n metro -b 120 -f 880 -D 20 -A 0.5 >"$WORK/metro.log" 2>&1 &
pids+=($!)
wait_for_port metro:120_bpm

jack_connect metro:120_bpm Forkline:in_1
jack_connect metro:120_bpm Forkline:in_2
timeout -k 5 $((SECONDS_TO_RECORD + 20)) jack_rec -f "$WORK/out.wav" -d "$SECONDS_TO_RECORD" -b 32 \
  metro:120_bpm Forkline:out_1 Forkline:out_2 >"$WORK/rec.log" 2>&1 || fail "recording failed"

/usr/bin/python3 - "$WORK/out.wav" "$PERIOD" <<'EOF' || fail "the recording does not hold the echo"
import math, sys
import numpy as np
import scipy.io.wavfile

rate, data = scipy.io.wavfile.read(sys.argv[1])
period = int(sys.argv[2])
if data.dtype.kind == "i":
    data = data / float(np.iinfo(data.dtype).max + 1)
assert data.ndim == 2 and data.shape[1] == 3, f"expected 3 channels, got shape {data.shape}"
assert np.all(np.isfinite(data)) and np.max(np.abs(data)) < 4.0, "samples not finite or far out of range"

def onsets(x, level, quiet=2000):
    # Where the signal rises above the level after a stretch of silence.
    loud = np.flatnonzero(np.abs(x) > level)
    return [int(i) for k, i in enumerate(loud) if k == 0 or i - loud[k - 1] >= quiet]

clicks = onsets(data[:, 0], 0.1)
assert clicks, "the metronome was not recorded"
latency, echo = 2048, round(0.150 * rate)
for c in (1, 2):
    out = data[:, c]
    peak = float(np.max(np.abs(out)))
    assert peak > 0.1, f"output {c} is silent (peak {peak:.4f})"
    echoes = [i for i in onsets(out, 0.25 * peak) if i > clicks[0]]
    assert echoes, f"output {c}: no echo after the first recorded click"
    lag = echoes[0] - max(k for k in clicks if k <= echoes[0])
    print(f"output {c}: peak {peak:.3f}, echo {lag} samples after the click "
          f"({(lag - latency) / rate * 1000:.2f} ms after the click moved by the {latency}-sample latency)")
    assert abs(lag - (latency + echo)) <= 3 * period, f"output {c}: echo after {lag} samples, not {latency + echo} +/- {3 * period}"
print(f"jack-app-check: {len(data)} frames at {rate} Hz recorded through the app")
EOF

stop_app

# Stop the server and everything on it before the second run.
for ((k = ${#pids[@]} - 1; k >= 0; k--)); do kill "${pids[k]}" 2>/dev/null || true; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
pids=()

# --- Without a JACK server -----------------------------------------------------
start=$(date +%s)
start_app no-server
sleep 2
kill -0 "$app" 2>/dev/null || fail "the app exited without a JACK server"
stop_app
echo "jack-app-check: without a JACK server the app showed its window and quit in $(( $(date +%s) - start )) s"
echo "jack-app-check: passed"
