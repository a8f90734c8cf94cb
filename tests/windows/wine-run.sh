#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix, quietly.
# Usage: wine-run.sh WINE-DIR PROGRAM [ARGS...]
set -euo pipefail
wine_dir="$1"; shift
export WINEPREFIX="${WINEPREFIX:-$wine_dir/wineprefix}" WINEDEBUG="${WINEDEBUG:--all}" WINEARCH=win64
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
