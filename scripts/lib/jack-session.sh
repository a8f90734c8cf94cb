# Sourced by the checks that run our programs on a private JACK server with the
# dummy backend. Provides a work folder ($WORK), a list of processes to stop on
# exit ($pids), and: fail MESSAGE, wait_for_port PORT, start_dummy_jack RATE PERIOD.
# The caller sets CHECK_NAME (used in messages) before sourcing.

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
  jackd --no-realtime --sync -d dummy -r "$1" -p "$2" >"$WORK/jackd.log" 2>&1 &
  pids+=($!)
  wait_for_port system:playback_1
}
