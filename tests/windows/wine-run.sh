#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix WINEPREFIX names, quietly.
# Usage: WINEPREFIX=DIR wine-run.sh PROGRAM [ARGS...]
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix to use}"
export WINEDEBUG="${WINEDEBUG:--all}" WINEARCH=win64 WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
