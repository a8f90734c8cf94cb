#!/usr/bin/env bash
# Fetches the two embedded typefaces from the npm registry into .fonts-cache/,
# where the build's binary-data target reads them. Versions and checksums are
# pinned; once the files are there and verified this does nothing, so builds
# need no network. Both fonts are under the SIL Open Font License
# (resources/fonts/OFL-*.txt, compiled into the program beside them).
set -euo pipefail
cd "$(dirname "$0")/.."

CACHE_DIR="${FORKLINE_FONTS_DIR:-.fonts-cache}"

# name | npm package@version | file inside the package | sha256 of that file
FONTS=(
  "RobotoMono-Regular.ttf|@expo-google-fonts/roboto-mono@0.4.2|package/400Regular/RobotoMono_400Regular.ttf|e4bf45837847d4abfa5a502b807a83393aa138727bdb9ea9c93fb17d53208d95"
  "SpaceMono-Bold.ttf|@expo-google-fonts/space-mono@0.4.2|package/700Bold/SpaceMono_700Bold.ttf|35da133403a96d2972f91744f4e8dd3f3d0155e6b9aedbaf14266efa58c12d2d"
)

verified() { # file sha256
  [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]
}

mkdir -p "$CACHE_DIR"
for row in "${FONTS[@]}"; do
  IFS='|' read -r name package member sum <<<"$row"
  dest="$CACHE_DIR/$name"
  if verified "$dest" "$sum"; then
    continue
  fi
  if ! command -v npm >/dev/null 2>&1; then
    echo "fetch-fonts: npm is needed to fetch $package (apt-get install npm)" >&2
    exit 1
  fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  echo "fetch-fonts: fetching $package"
  (cd "$work" && npm pack --silent "$package" >/dev/null)
  tarball="$(ls "$work"/*.tgz)"
  tar -xzf "$tarball" -C "$work" "$member"
  if ! verified "$work/$member" "$sum"; then
    echo "fetch-fonts: $member from $package does not match its pinned checksum" >&2
    exit 1
  fi
  cp "$work/$member" "$dest.tmp"
  mv "$dest.tmp" "$dest"
  rm -rf "$work"
  trap - EXIT
done
