#!/usr/bin/env bash
# Installs, builds and starts the Forkline desktop app.
# "scripts/run.sh render IN OUT [options]" runs the file renderer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build >/dev/null
if [ "${1:-}" = "render" ]; then
  shift
  exec build/forkline-render "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Forkline needs a display to open its window (no DISPLAY is set)." >&2
  exit 1
fi
exec build/Forkline_artefacts/Release/Standalone/Forkline "$@"
