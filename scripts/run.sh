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
# The window needs an X display (XWayland provides one under Wayland). The app
# says so itself; without one set at all there is no point in building first.
if [ -z "${DISPLAY:-}" ] && [ "${1:-}" != "--help" ] && [ "${1:-}" != "--version" ]; then
  echo "Forkline needs a display to open its window, and none is set (DISPLAY is empty)." >&2
  exit 1
fi
FORKLINE_TARGETS=Forkline_Standalone scripts/setup.sh build >/dev/null
exec build/Forkline_artefacts/Release/Standalone/Forkline "$@"
