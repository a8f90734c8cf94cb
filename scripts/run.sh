#!/usr/bin/env bash
# Installs, builds and starts the Forkline desktop app.
# "scripts/run.sh render IN OUT [options]" runs the file renderer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "render" ]; then
  FORKLINE_TARGETS=forkline-render scripts/setup.sh build >/dev/null
  shift
  exec build/forkline-render "$@"
fi
# The window needs an X display (XWayland provides one under Wayland).
if [ -z "${DISPLAY:-}" ]; then
  echo "Forkline needs a display to open its window, and none is set (DISPLAY is empty)." >&2
  exit 1
fi
FORKLINE_TARGETS=Forkline_Standalone scripts/setup.sh build >/dev/null
if command -v xdpyinfo >/dev/null 2>&1 && ! xdpyinfo >/dev/null 2>&1; then
  echo "Forkline cannot open its window: the display \"$DISPLAY\" does not answer." >&2
  exit 1
fi
exec build/Forkline_artefacts/Release/Standalone/Forkline "$@"
