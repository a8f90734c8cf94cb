# Sourced by the checks in scripts/ that run our programs on a private JACK
# server with the dummy backend, from the repository's top folder, as:
#   source scripts/lib/jack-session.sh "$0" "$@"
# The caller sets CHECK_NAME (used in messages) and CHECK_PACKAGES (an array of
# the Debian packages it needs besides JACK, Xvfb and numpy/scipy) first.
# Installs what is missing, runs the caller again under Xvfb when there is no
# display (ctest runs under Xvfb, a plain call may not), and provides a work
# folder ($WORK), a list of processes to stop on exit ($pids), the server's
# RATE and PERIOD, and: need_artefact PATH TARGET, fail MESSAGE,
# wait_for_port PORT, start_dummy_jack, stop_all and record_click_through.

source scripts/ensure-packages.sh
ensure_packages jackd2 xvfb xauth python3-numpy python3-scipy "${CHECK_PACKAGES[@]}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "scripts/$(basename "$1")" "${@:2}"
fi

RATE=48000
PERIOD=256
WORK="$(mktemp -d)"
export JACK_DEFAULT_SERVER="$CHECK_NAME-$$"
export JACK_NO_AUDIO_RESERVATION=1
# Our JACK tools must not start a server of their own while ours comes up.
export JACK_NO_START_SERVER=1
pids=()

# Clients first, then the server; a JACK client whose server has gone can
# ignore SIGTERM, so whatever is left after a moment is killed outright.
stop_all() {
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do kill "${pids[k]}" 2>/dev/null || true; sleep 0.3; done
  sleep 1
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$WORK"' EXIT
trap "exit 1" INT TERM

# Exits with status 2 when the build has not made what the check runs.
need_artefact() {
  [ -e "$1" ] && return 0
  echo "$CHECK_NAME: no $1 (build the $2 target first)" >&2
  exit 2
}

fail() {
  echo "$CHECK_NAME: $*" >&2
  for log in "$WORK"/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

wait_for_port() {
  for _ in $(seq 1 150); do
    jack_lsp 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.1
  done
  fail "port $1 never appeared"
}

# Synchronous mode: each cycle waits for every client, so a client slowed down
# by a busy machine delays the cycle instead of missing it (the dummy backend
# has no deadline to keep), and recorded delays do not move by whole periods.
start_dummy_jack() {
  jackd --no-realtime --sync -d dummy -r "$RATE" -p "$PERIOD" >"$WORK/jackd.log" 2>&1 &
  pids+=($!)
  wait_for_port system:playback_1
}

# Plays a metronome click (880 Hz, 20 ms, twice a second) into two input ports
# and records the click with two output ports into $WORK/out.wav.
# Usage: record_click_through IN_L IN_R OUT_L OUT_R SECONDS
record_click_through() {
  jack_metro -n metro -b 120 -f 880 -D 20 -A 0.5 >"$WORK/metro.log" 2>&1 &
  pids+=($!)
  wait_for_port metro:120_bpm
  jack_connect metro:120_bpm "$1"
  jack_connect metro:120_bpm "$2"
  timeout -k 5 $(($5 + 20)) jack_rec -f "$WORK/out.wav" -d "$5" -b 32 metro:120_bpm "$3" "$4" \
    >"$WORK/rec.log" 2>&1 || fail "recording failed"
}
