#!/usr/bin/env bash
# Runs the desktop app on a JACK server with the dummy backend, JACK chosen in
# its settings file, and checks it from the outside:
#  - it appears as the JACK client "Forkline" with ports in_1, in_2, out_1, out_2;
#  - a metronome click played into its inputs comes back on both outputs as the
#    default 150 ms echo, after the plug-in's latency (2048 samples), to within
#    a few samples;
#  - it prints the latency JACK reports on its ports;
#  - with no JACK server running, the same settings still give a window, and
#    the app quits promptly on SIGTERM, saving its settings with the JACK choice
#    kept for the next run.
# Usage: scripts/jack-app-check.sh [build-dir] [seconds]   (defaults: build, 3)
set -euo pipefail
cd "$(dirname "$0")/.."

CHECK_NAME=jack-app-check
CHECK_PACKAGES=(xdotool)
source scripts/lib/jack-session.sh "$0" "$@"
BUILD_DIR="${1:-build}"
SECONDS_TO_RECORD="${2:-3}"
APP="$BUILD_DIR/Forkline_artefacts/Release/Standalone/Forkline"
need_artefact "$APP" Forkline_Standalone
export XDG_CONFIG_HOME="$WORK/config"
SETTINGS="$XDG_CONFIG_HOME/Forkline/Forkline.settings"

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
start_dummy_jack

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

record_click_through Forkline:in_1 Forkline:in_2 Forkline:out_1 Forkline:out_2 "$SECONDS_TO_RECORD"

# JACK is not told the plug-in's latency (see the ports' latency above), so
# the echo comes the 2048-sample latency after the default 150 ms. With the
# server in synchronous mode the app runs between the metronome and the
# recorder in every cycle: the delay holds to a few samples, and a lost or
# doubled period shows as 256 samples off.
/usr/bin/python3 scripts/lib/echo-lag.py "$WORK/out.wav" $((RATE * 150 / 1000 + 2048)) 8 \
  || fail "the app's outputs do not hold the echo"

stop_app

# Stop the server and everything on it before the second run.
stop_all

# --- Without a JACK server -----------------------------------------------------
start=$(date +%s)
start_app no-server
sleep 2
kill -0 "$app" 2>/dev/null || fail "the app exited without a JACK server"
stop_app
echo "jack-app-check: without a JACK server the app showed its window and quit in $(( $(date +%s) - start )) s"
echo "jack-app-check: passed"
