#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it without
# installing it: lintian, its contents and dependencies, the desktop entry,
# the copyright file, and the unpacked plug-ins and renderer at work.
# Usage: deb-check.sh BUILD_DIR HOST_TEST_PROGRAM
set -uo pipefail
build="$(cd "$1" && pwd)" host_tests="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
scratch="$work"
# shellcheck source=checks.sh
source "$here/checks.sh"

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
deb="$work/out/forkline_1.1-1_amd64.deb"
[ -f "$deb" ] || { ls "$work/out" >&2; echo "FAIL: no $deb" >&2; exit 1; }

# lintian: no errors. Warnings are printed for the log.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
cat "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"

# Dependencies come from dpkg-shlibdeps: the libraries the binaries link.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libc6 libstdc++6 libfftw3-single3 libflac12 libvorbisenc2 libfreetype6; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for path in usr/bin/forkline usr/bin/forkline-render; do
  check_executable "$root/$path"
done
for path in usr/lib/vst3/Forkline.vst3/Contents/x86_64-linux/Forkline.so usr/lib/lv2/Forkline.lv2/libForkline.so \
            usr/lib/lv2/Forkline.lv2/manifest.ttl usr/share/applications/forkline.desktop \
            usr/share/icons/hicolor/scalable/apps/forkline.svg usr/share/icons/hicolor/48x48/apps/forkline.png \
            usr/share/man/man1/forkline.1.gz usr/share/man/man1/forkline-render.1.gz \
            usr/share/doc/forkline/copyright usr/share/doc/forkline/changelog.Debian.gz; do
  check_file "$root/$path"
done
# Nothing outside /usr, and nothing from a per-user layout.
stray="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$stray" ] || fail "the package puts files outside /usr: $stray"

desktop-file-validate "$root/usr/share/applications/forkline.desktop" || fail "the desktop entry is not valid"

# The copyright file is machine-readable and names what the programs contain or link.
copyright="$root/usr/share/doc/forkline/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
# component | its licence's short name
for row in "JUCE|GPL-3" "FFTW|GPL-2+" "FLAC|BSD-3-clause-xiph" "Vorbis|BSD-3-clause-xiph" "Roboto Mono|OFL-1.1" "Space Mono|OFL-1.1"; do
  IFS='|' read -r component licence <<<"$row"
  grep -qi "$component" "$copyright" || fail "the copyright file does not name $component"
  grep -qxF "License: $licence" "$copyright" || fail "the copyright file lacks the $licence licence ($component)"
done
zcat "$root/usr/share/doc/forkline/changelog.Debian.gz" | head -1 | grep -q '^forkline (1.1-1) ' ||
  fail "the changelog does not start with forkline (1.1-1)"

check_plugins_load "$host_tests" "$root/usr/lib/vst3/Forkline.vst3" "$root/usr/lib/lv2/Forkline.lv2" "deb"
check_renderer "$root/usr/bin/forkline-render" "deb"
check_man_page "$root/usr/bin/forkline-render" "$root/usr/share/man/man1/forkline-render.1.gz"

finish
