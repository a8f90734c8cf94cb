#!/usr/bin/env bash
# Installs whatever a fresh Debian 12 machine lacks and builds Forkline.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
# FORKLINE_TARGETS (space-separated) builds only those targets instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake pkg-config ccache juce-modules-source lv2-dev libfftw3-dev
          libgtest-dev libbenchmark-dev libflac-dev libvorbis-dev libasound2-dev libjack-jackd2-dev
          libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
          libgl-dev xvfb xauth x11-utils imagemagick xdotool jalv jackd2 python3-numpy python3-scipy
          librsvg2-bin help2man dpkg-dev lintian desktop-file-utils)

# npm fetches the fonts; machines of this kind come with Node.js already.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

source scripts/ensure-packages.sh
ensure_packages "${PACKAGES[@]}"

if [ -x scripts/fetch-fonts.sh ]; then
  scripts/fetch-fonts.sh
fi

# The compiler cache keys on paths relative to the checkout, so that another
# checkout of the same sources (a clean clone, a second worktree) reuses it.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=true

BUILD_DIR="${1:-build}"
shift || true
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
if [ -n "${FORKLINE_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" -j"$(nproc)" --target $FORKLINE_TARGETS
else
  cmake --build "$BUILD_DIR" -j"$(nproc)"
fi
