#!/usr/bin/env bash
# The installer in silent mode, in a fresh Wine prefix: every file in place and
# the uninstaller registered; then the silent uninstall removes all of it.
# Usage: installer-test.sh INSTALLER STAGED-FOLDER FRESH-PREFIX WORK-DIR
set -euo pipefail
installer="$1" stage="$2" fresh="$3" work="$4"
export WINEPREFIX="$work/wineprefix-installer" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work" && rm -rf "$WINEPREFIX" && cp -a "$fresh" "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
drive="$WINEPREFIX/drive_c"
app="$drive/Program Files/Forkline"
vst3="$drive/Program Files/Common Files/VST3/Forkline.vst3"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Forkline"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Forkline'

wine "$installer" /S
wineserver -w

# Every staged file, byte for byte, where the installer puts it.
while IFS= read -r -d '' f; do
  rel="${f#"$stage"/}"
  case "$rel" in
    Forkline.vst3/*) target="$vst3/${rel#Forkline.vst3/}" ;;
    *) target="$app/$rel" ;;
  esac
  cmp -s "$f" "$target" || fail "installed $rel differs or is missing ($target)"
done < <(find "$stage" -type f -print0)
[ -f "$vst3/Contents/x86_64-win/Forkline.vst3" ] || fail "no VST3 module in the common VST3 folder"
[ -f "$app/licences/COPYING.txt" ] || fail "no licence text installed"
[ -f "$app/Uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu/Forkline.lnk" ] || fail "no Start-menu entry"
uninstall="$(wine reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' || true)"
echo "$uninstall" | grep -q 'Program Files\\Forkline\\Uninstall.exe' || fail "uninstaller not registered: $uninstall"

wine "C:\\Program Files\\Forkline\\Uninstall.exe" /S
wineserver -w
[ ! -e "$app" ] || fail "Forkline folder left behind: $(cd "$app" && find . | head -5 | tr '\n' ' ')"
[ ! -e "$vst3" ] || fail "VST3 bundle left behind"
[ ! -e "$menu" ] || fail "Start-menu folder left behind"
if wine reg query "$key" >/dev/null 2>&1; then fail "uninstall key left in the registry"; fi

[ "$failures" = 0 ] && echo "installer: installed $(find "$stage" -type f | wc -l) files and removed them again"
exit "$failures"
