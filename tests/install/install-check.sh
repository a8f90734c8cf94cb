#!/usr/bin/env bash
# scripts/install.sh into a temporary HOME (per user) and a temporary prefix:
# what lands where, that the installed plug-ins and renderer work, a second
# install over the first, an uninstall that leaves exactly what was there
# before (a settings file and another plug-in included), and bad input.
# Usage: install-check.sh BUILD_DIR HOST_TEST_PROGRAM
set -uo pipefail
build="$(cd "$1" && pwd)" host_tests="$2"
here="$(cd "$(dirname "$0")" && pwd)"
install_sh="$(cd "$here/../.." && pwd)/scripts/install.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.sh
source "$here/checks.sh"

export FORKLINE_BUILD_DIR="$build"
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME/.config/Forkline" "$HOME/.vst3/Other.vst3" "$HOME/.local/bin"
echo '<?xml version="1.0"?><PROPERTIES><VALUE name="kept" val="1"/></PROPERTIES>' >"$HOME/.config/Forkline/Forkline.settings"
echo "someone else's plug-in" >"$HOME/.vst3/Other.vst3/readme"
echo "#!/bin/sh" >"$HOME/.local/bin/other-tool"

# The checks write only into scratch/, which the snapshots leave out.
scratch="$work/scratch"
mkdir -p "$scratch"
# Desktop libraries that a checked program may load keep a cache of their own
# (dconf's, under ~/.cache when there is no runtime folder): it goes to scratch
# too, so that the uninstall check sees only what the install wrote.
export XDG_CACHE_HOME="$scratch/cache"
snapshot() { (cd "$work" && find . -path ./scratch -prune -o -print | sort); }

# layout | install.sh options | prefix | VST3 folder | LV2 folder
layouts=(
  "per user||$HOME/.local|$HOME/.vst3|$HOME/.lv2"
  "prefix|--prefix $work/prefix|$work/prefix|$work/prefix/lib/vst3|$work/prefix/lib/lv2"
)

for row in "${layouts[@]}"; do
  IFS='|' read -r label options prefix vst3 lv2 <<<"$row"
  echo "== $label"
  before="$(snapshot)"
  # shellcheck disable=SC2086
  if ! "$install_sh" $options >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "$label: install failed"
    continue
  fi

  check_executable "$prefix/bin/forkline"
  check_executable "$prefix/bin/forkline-render"
  check_file "$vst3/Forkline.vst3/Contents/x86_64-linux/Forkline.so"
  check_file "$lv2/Forkline.lv2/libForkline.so"
  check_file "$lv2/Forkline.lv2/manifest.ttl"
  check_file "$prefix/share/applications/forkline.desktop"
  check_file "$prefix/share/icons/hicolor/scalable/apps/forkline.svg"
  for size in 16 22 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/forkline.png"
    check_file "$icon"
    [ -f "$icon" ] && [ "$(identify -format '%wx%h' "$icon")" != "${size}x${size}" ] && fail "$icon is $(identify -format '%wx%h' "$icon")"
  done
  check_file "$prefix/share/man/man1/forkline.1.gz"
  check_file "$prefix/share/man/man1/forkline-render.1.gz"
  desktop-file-validate "$prefix/share/applications/forkline.desktop" || fail "$label: the desktop entry is not valid"

  check_plugins_load "$host_tests" "$vst3/Forkline.vst3" "$lv2/Forkline.lv2" "$label"
  check_renderer "$prefix/bin/forkline-render" "${label// /-}"
  check_man_page "$prefix/bin/forkline-render" "$prefix/share/man/man1/forkline-render.1.gz"

  # A second install over the first: it succeeds, writes the same files, and
  # takes away a file that only the earlier install had written.
  manifest="$prefix/share/forkline/install-manifest"
  first="$(sort "$manifest")"
  leftover="$lv2/Forkline.lv2/old-presets.ttl"
  echo "from an older version" >"$leftover"
  echo "$leftover" >>"$manifest"
  # shellcheck disable=SC2086
  "$install_sh" $options >"$scratch/again.log" 2>&1 || { cat "$scratch/again.log" >&2; fail "$label: second install failed"; }
  [ "$(sort "$manifest")" = "$first" ] || fail "$label: the second install's manifest differs from the first's"
  [ -e "$leftover" ] && fail "$label: a file of the earlier install is still there"
  [ "$(sort "$manifest" | uniq -d)" = "" ] || fail "$label: the manifest lists a path twice"

  # Uninstall: the tree is exactly as it was before the install.
  # shellcheck disable=SC2086
  "$install_sh" $options --uninstall >"$scratch/uninstall.log" 2>&1 || fail "$label: uninstall failed"
  after="$(snapshot)"
  if [ "$after" != "$before" ]; then
    diff <(echo "$before") <(echo "$after") >&2
    fail "$label: the uninstall did not leave the tree as it was"
  fi
  grep -q 'name="kept"' "$HOME/.config/Forkline/Forkline.settings" || fail "$label: the settings file did not survive"

  # shellcheck disable=SC2086
  out="$("$install_sh" $options --uninstall 2>&1)" || fail "$label: uninstall with nothing installed exited $?"
  grep -q "not installed" <<<"$out" || fail "$label: uninstall with nothing installed said: $out"
done

echo "== bad input"
# option(s) | expected exit status | text expected on stderr
bad=(
  "--bogus|2|Usage: scripts/install.sh"
  "--prefix|2|Usage: scripts/install.sh"
  "--system --frobnicate|2|unknown option '--frobnicate'"
)
for row in "${bad[@]}"; do
  IFS='|' read -r options status text <<<"$row"
  # shellcheck disable=SC2086
  "$install_sh" $options >"$scratch/out" 2>"$scratch/err"
  got=$?
  [ "$got" -eq "$status" ] || fail "install.sh $options exited $got, not $status"
  grep -qF -- "$text" "$scratch/err" || fail "install.sh $options did not print '$text': $(cat "$scratch/err")"
done

# A prefix the user may not write to: refused before anything is built or
# written, in one line.
locked="$(mktemp -d)"
chmod 755 "$locked"
if [ "$(id -u)" -eq 0 ]; then
  as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env --)
else
  chmod 555 "$locked"
  as_other=()
fi
"${as_other[@]}" env FORKLINE_BUILD_DIR=/nonexistent bash "$install_sh" --prefix "$locked/usr" >"$scratch/out" 2>"$scratch/err"
got=$?
[ "$got" -eq 1 ] || fail "install into a locked prefix exited $got, not 1"
[ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "no permission to write to $locked" "$scratch/err" ||
  fail "install into a locked prefix said: $(cat "$scratch/err")"
[ -z "$(ls -A "$locked")" ] || fail "install into a locked prefix wrote $(ls -A "$locked")"
chmod 755 "$locked"; rm -rf "$locked"

finish
