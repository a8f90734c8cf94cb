#!/usr/bin/env bash
# Installs the app, the renderer and the plug-ins from the build, or removes them.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/install.sh [--system | --prefix DIR] [--uninstall]
Installs Forkline from the build folder (building it first if needed).

  (no option)    for this user: ~/.local/bin/forkline and forkline-render,
                 ~/.vst3/Forkline.vst3, ~/.lv2/Forkline.lv2, the menu entry and
                 icons under ~/.local/share
  --system       for everyone, under /usr/local (bin, lib/vst3, lib/lv2, share);
                 needs root
  --prefix DIR   the --system layout under DIR instead of /usr/local
  --uninstall    remove what the last install in that place wrote; the app's
                 settings file is never touched
  --help         show this help

FORKLINE_BUILD_DIR names the build folder (default: build).
EOF
}

mode=user prefix="" action=install
while [ $# -gt 0 ]; do
  case "$1" in
    --system) mode=system ;;
    --prefix)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "install.sh: --prefix needs a folder" >&2; usage >&2; exit 2; }
      mode=system prefix="$2"; shift ;;
    --uninstall) action=uninstall ;;
    -h|--help) usage; exit 0 ;;
    *) echo "install.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

if [ "$mode" = user ]; then
  [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 1; }
  prefix="$HOME/.local" vst3_dir="$HOME/.vst3" lv2_dir="$HOME/.lv2"
else
  prefix="${prefix:-/usr/local}"
  case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
  prefix="${prefix%/}"
  vst3_dir="$prefix/lib/vst3" lv2_dir="$prefix/lib/lv2"
fi
roots=("$prefix" "$vst3_dir" "$lv2_dir")
manifest="$prefix/share/forkline/install-manifest"
components=(app render vst3 lv2)

# The nearest folder that exists on the way to PATH.
existing_ancestor() {
  local p="$1"
  while [ ! -e "$p" ]; do p="$(dirname "$p")"; done
  printf '%s\n' "$p"
}

# Only paths inside the places this install writes to are ever removed.
inside_roots() {
  local root
  for root in "${roots[@]}"; do
    case "$1" in "$root"/*) return 0 ;; esac
  done
  return 1
}

# Removes what the manifest lists: files first, then the folders the install
# created, deepest first and only when empty (so anything a user put there stays).
# Prints how many files it removed.
remove_installed() {
  local listed line files=0
  listed="$(cat "$manifest")"
  rm -f -- "$manifest"
  while IFS= read -r line; do
    case "$line" in */|'') continue ;; esac
    if ! inside_roots "$line"; then
      echo "install.sh: left $line alone (outside ${roots[*]})" >&2
      continue
    fi
    if [ -e "$line" ] || [ -L "$line" ]; then rm -f -- "$line"; files=$((files + 1)); fi
  done <<<"$listed"
  while IFS= read -r line; do
    case "$line" in */) ;; *) continue ;; esac
    if inside_roots "$line" || is_root "${line%/}"; then rmdir -- "$line" 2>/dev/null || true; fi
  done < <(awk '{ print length($0) "\t" $0 }' <<<"$listed" | sort -rn | cut -f2-)
  echo "$files"
}

is_root() {
  [ "$1" = "$prefix" ] || [ "$1" = "$vst3_dir" ] || [ "$1" = "$lv2_dir" ]
}

if [ "$action" = uninstall ] && [ ! -f "$manifest" ]; then
  echo "Forkline is not installed under $prefix (no $manifest): nothing to remove."
  exit 0
fi

for root in "${roots[@]}"; do
  target="$(existing_ancestor "$root")"
  if [ ! -w "$target" ]; then
    echo "install.sh: no permission to write to $target (for $root): run it as root, e.g. with sudo" >&2
    exit 1
  fi
done

if [ "$action" = uninstall ]; then
  removed="$(remove_installed)"
  echo "Removed Forkline from $prefix ($removed files)."
  exit 0
fi

build_dir="${FORKLINE_BUILD_DIR:-build}"
case "$build_dir" in /*) ;; *) build_dir="$PWD/$build_dir" ;; esac
targets="Forkline_Standalone Forkline_VST3 Forkline_LV2 forkline-render forkline_icons forkline_man"

# Under sudo the build stays its owner's: only the install itself runs as root.
as_build_owner() {
  if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    sudo -u "$SUDO_USER" "$@"
  else
    "$@"
  fi
}

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  echo "No build in $build_dir yet: building Forkline first."
  as_build_owner env FORKLINE_TARGETS="$targets" bash scripts/setup.sh "$build_dir"
else
  # shellcheck disable=SC2086
  as_build_owner cmake --build "$build_dir" -j"$(nproc)" --target $targets >/dev/null
fi

# A second install starts from a clean slate, so nothing of an older one lingers.
if [ -f "$manifest" ]; then
  remove_installed >/dev/null
fi

before="$(mktemp)" files="$(mktemp)"
trap 'rm -f "$before" "$files"' EXIT
for root in "${roots[@]}"; do
  if [ -d "$root" ]; then find "$root" -type d; fi
done | sort -u >"$before"

for component in "${components[@]}"; do
  cmake -DCMAKE_INSTALL_PREFIX="$prefix" -DFORKLINE_VST3_DIR="$vst3_dir" -DFORKLINE_LV2_DIR="$lv2_dir" -DCMAKE_INSTALL_DO_STRIP=1 \
        -DCMAKE_INSTALL_COMPONENT="$component" -P "$build_dir/cmake_install.cmake" >/dev/null
  cat "$build_dir/install_manifest_$component.txt" >>"$files"
  echo >>"$files"
  rm -f "$build_dir/install_manifest_$component.txt"
done

mkdir -p "$(dirname "$manifest")"
{
  sed '/^$/d' "$files"
  # Every folder on the way to an installed file (or to the manifest) that
  # did not exist before, up to the outermost root (the prefix, or ~/.vst3
  # and ~/.lv2 for a per-user install).
  { sed '/^$/d' "$files"; echo "$manifest"; } | while IFS= read -r path; do
    dir="$(dirname "$path")"
    while inside_roots "$dir" || is_root "$dir"; do
      grep -qxF -- "$dir" "$before" || echo "$dir/"
      is_root "$dir" && ! inside_roots "$dir" && break
      dir="$(dirname "$dir")"
    done
  done | sort -u
} >"$manifest.new"
mv "$manifest.new" "$manifest"

echo "Installed Forkline under $prefix:"
echo "  app and renderer  $prefix/bin/forkline, $prefix/bin/forkline-render"
echo "  VST3              $vst3_dir/Forkline.vst3"
echo "  LV2               $lv2_dir/Forkline.lv2"
echo "  menu entry        $prefix/share/applications/forkline.desktop"
if [ "$mode" = user ]; then
  case ":$PATH:" in *":$prefix/bin:"*) ;; *) echo "Note: $prefix/bin is not on your PATH; the menu entry needs it (log in again after creating it, or add it)." ;; esac
fi
if [ "$mode" = user ]; then again=""; elif [ "$prefix" = /usr/local ]; then again=" --system"; else again=" --prefix $prefix"; fi
echo "Remove it with: scripts/install.sh$again --uninstall"
