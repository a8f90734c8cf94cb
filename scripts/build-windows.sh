#!/usr/bin/env bash
# Cross-builds Forkline for 64-bit Windows on Debian and tests it under Wine.
# Usage: scripts/build-windows.sh [build|test|package|bench [repetitions [benchmark arguments...]]]
#        (default: build)
#   build    static dependencies (once), Forkline.exe, the VST3, the test programs
#   test     build, then every Windows test under Wine (and Xvfb when no display)
#   package  build, then the installer and the portable zip
#   bench    the benchmark built for Windows and run under Wine (not in the tests)
# Everything lands in build/windows (FORKLINE_WINDOWS_DIR overrides); the Linux
# build folder is never touched. A failing step says which and why in one line.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
# The compiler cache keys on paths relative to the checkout (see setup.sh).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR=true
ACTION="${1:-build}"
WIN="${FORKLINE_WINDOWS_DIR:-$ROOT/build/windows}"
case "$ACTION" in
  build|test|package|bench) ;;
  *) echo "usage: $0 [build|test|package|bench]" >&2; exit 2 ;;
esac
mkdir -p "$WIN/logs"
WIN="$(cd "$WIN" && pwd)"
# What set-up builds once (the Debian sources and the static libraries made
# from them) is kept out of the checkout, so that a clean checkout reuses it.
USER_CACHE="${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}"  # without either: the build folder
CACHE="${FORKLINE_WINDOWS_CACHE:-${USER_CACHE:-$WIN}/forkline/windows}"
mkdir -p "$CACHE"
CACHE="$(cd "$CACHE" && pwd)"
export FORKLINE_WINDOWS_DEPS="$CACHE/deps"
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
JOBS="$(nproc)"
PROJECT_VERSION="$(sed -n 's/^project(Forkline VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

# Runs one step with its output in a log; on failure prints the step, the first
# error line of the log and where the log is, then stops.
step() {
  local name="$1"; shift
  local log="$WIN/logs/$name.log" rc=0
  # A subshell outside any condition, so that -e holds inside the step.
  set +e
  ( set -e; "$@" ) >"$log" 2>&1
  rc=$?
  set -e
  if [ "$rc" != 0 ]; then
    local why
    why="$(grep -m1 -E 'error:|Error:|No such file|undefined reference|not found|mismatch' "$log" ||
           grep -m1 -iE 'error|failed' "$log" || tail -n1 "$log")"
    echo "Windows build: step '$name' failed: ${why:-no output} (log: $log)" >&2
    exit 1
  fi
}

# ---------------------------------------------------------------- packages
source scripts/ensure-packages.sh
PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
          libz-mingw-w64-dev wine64 wine nsis zip unzip dpkg-dev cmake make pkg-config googletest
          juce-modules-source xvfb xauth x11-utils imagemagick xdotool)
step packages ensure_packages "${PACKAGES[@]}"

# ---------------------------------------------------------------- sources
# Debian source packages, fetched with a private apt configuration so that the
# machine's own apt state is left alone. Exact versions: the build is pinned.
SOURCES=("fftw3=3.3.10-1" "libpng1.6=1.6.39-2+deb12u5" "libjpeg-turbo=1:2.1.5-2" "benchmark=1.7.1-1")
SRC="$CACHE/deps-src"
APTDIR="$SRC/apt"

fetch_sources() {
  mkdir -p "$APTDIR/lists/partial"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$APTDIR/debian.sources"
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$APTDIR"
              -o "Dir::State::Lists=$APTDIR/lists" -o APT::Get::List-Cleanup=0 -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update
  local pkg name version dsc
  for pkg in "${SOURCES[@]}"; do
    name="${pkg%%=*}"; version="${pkg#*=}"
    dsc="$SRC/${name}_${version#*:}.dsc"
    [ -f "$dsc" ] || (cd "$SRC" && apt-get "${opts[@]}" source --download-only "$pkg")
    grep -qx "Version: $version" "$dsc" || { echo "error: $dsc is not version $version"; return 1; }
  done
}

unpacked() { # NAME VERSION -> the unpacked, patched source folder
  local name="$1" version="$2" upstream="${2#*:}"
  upstream="${upstream%-*}"
  local dir="$SRC/$name-$upstream"
  [ -d "$dir" ] || (cd "$SRC" && dpkg-source -x "${name}_${version#*:}.dsc" "$dir" >/dev/null)
  echo "$dir"
}

# ---------------------------------------------------------------- dependencies
# Static MinGW builds into $FORKLINE_WINDOWS_DEPS; each is skipped once its
# stamp (named after the pinned version) exists.
DEPS="$FORKLINE_WINDOWS_DEPS"
STAMPS="$DEPS/stamps"
COMMON_CFLAGS="-O2 -Wa,-muse-unaligned-vector-move"

# The texts of what the products link in go out with them.
licence() { mkdir -p "$DEPS/licences" && cp "$1" "$DEPS/licences/$2"; }

build_fftw() {
  local src; src="$(unpacked fftw3 3.3.10-1)"
  rm -rf "$CACHE/deps-build/fftw3" && mkdir -p "$CACHE/deps-build/fftw3" && cd "$CACHE/deps-build/fftw3"
  # The same single-precision SIMD levels as Debian's Linux build.
  "$src/configure" --host=$TRIPLE --prefix="$DEPS" --enable-single --enable-sse --enable-avx \
    --enable-threads --with-our-malloc --enable-static --disable-shared --disable-fortran --disable-doc \
    CC=$TRIPLE-gcc-posix CFLAGS="$COMMON_CFLAGS"
  make -j"$JOBS" && make install
  licence "$src/COPYING" fftw.txt
}

build_png() {
  local src; src="$(unpacked libpng1.6 1.6.39-2+deb12u5)"
  cmake -S "$src" -B "$CACHE/deps-build/libpng" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$DEPS" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY=/usr/$TRIPLE/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$TRIPLE/include
  cmake --build "$CACHE/deps-build/libpng" -j"$JOBS" --target install
  licence "$src/LICENSE" libpng.txt
}

build_jpeg() {
  local src; src="$(unpacked libjpeg-turbo 1:2.1.5-2)"
  cmake -S "$src" -B "$CACHE/deps-build/libjpeg" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$DEPS" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
  cmake --build "$CACHE/deps-build/libjpeg" -j"$JOBS" --target install
  # Installed by Debian too: the framework reads the library's internal header.
  cp "$src/jpegint.h" "$DEPS/include/"
  licence "$src/LICENSE.md" libjpeg-turbo.txt
  licence "$src/README.ijg" libjpeg-turbo-ijg.txt
  # libjpeg's Windows configuration declares its boolean type (unsigned char)
  # only where windows.h has not declared its own; code that includes the
  # header inside a namespace after windows.h then finds none there.
  mkdir -p "$DEPS/include/shim"
  cat >"$DEPS/include/shim/jpeglib.h" <<'SHIM'
/* libjpeg's boolean, declared wherever jpeglib.h is included, as the library was built. */
typedef unsigned char boolean;
#define HAVE_BOOLEAN
#include_next <jpeglib.h>
SHIM
}

build_gtest() {
  cmake -S /usr/src/googletest -B "$CACHE/deps-build/googletest" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF
  cmake --build "$CACHE/deps-build/googletest" -j"$JOBS" --target install
}

build_benchmark() {
  local src; src="$(unpacked benchmark 1.7.1-1)"
  cmake -S "$src" -B "$CACHE/deps-build/benchmark" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$DEPS" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF -DBUILD_SHARED_LIBS=OFF -DGIT_VERSION=1.7.1 \
    -DHAVE_STD_REGEX=ON -DHAVE_GNU_POSIX_REGEX=OFF -DHAVE_POSIX_REGEX=OFF -DHAVE_STEADY_CLOCK=ON
  cmake --build "$CACHE/deps-build/benchmark" -j"$JOBS" --target install
}

dependency() { # NAME PINNED-VERSION BUILD-FUNCTION
  local stamp="$STAMPS/$1-$2"
  [ -f "$stamp" ] && return 0
  step "$1" "$3"
  mkdir -p "$STAMPS" && touch "$stamp"
}

dependencies() {
  mkdir -p "$SRC" "$STAMPS" "$DEPS/licences"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$DEPS/licences/zlib.txt"
  local wanted=(fftw3-3.3.10-1 libpng-1.6.39-2+deb12u5 libjpeg-turbo-2.1.5-2 googletest-"$(dpkg-query -W -f='${Version}' googletest)")
  local missing=0 s
  for s in "${wanted[@]}"; do [ -f "$STAMPS/$s" ] || missing=1; done
  if [ "$ACTION" = bench ] && [ ! -f "$STAMPS/benchmark-1.7.1-1" ]; then missing=1; fi
  [ "$missing" = 0 ] || step sources fetch_sources
  dependency fftw3 3.3.10-1 build_fftw
  dependency libpng 1.6.39-2+deb12u5 build_png
  dependency libjpeg-turbo 2.1.5-2 build_jpeg
  dependency googletest "$(dpkg-query -W -f='${Version}' googletest)" build_gtest
  if [ "$ACTION" = bench ]; then dependency benchmark 1.7.1-1 build_benchmark; fi
}

# ---------------------------------------------------------------- Forkline
BUILD="$WIN/cmake"
configure_forkline() {
  # Debian's framework config sits in the build host's multiarch folder, which
  # a Windows target does not search; its helper tool runs on the host.
  local juce_config
  juce_config="$(dirname "$(ls /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake | head -n1)")"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DJUCE_DIR="$juce_config" \
    -DFORKLINE_WINDOWS_DEPS="$DEPS" -DFORKLINE_TEST_AREAS="engine;state;reliability;host;windows" \
    -DFORKLINE_WINEPREFIX="$WIN/wineprefix" -DFORKLINE_FRESH_WINEPREFIX="$WIN/wineprefix-fresh" \
    -DFORKLINE_LINUX_APP_TESTS="$LINUX_APP_TESTS" -DFORKLINE_LINUX_RENDER="$LINUX_RENDER" -DGTest_DIR="$DEPS/lib/cmake/GTest" -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/env;WINEPREFIX=$WIN/wineprefix;$ROOT/tests/windows/wine-run.sh" "$@"
}

# Every produced binary may import only DLLs that come with Windows.
check_imports() {
  local allowed='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comdlg32|comctl32|imm32|winmm|ws2_32|wsock32|wininet|version|winspool\.drv|ntdll|msvcrt|uuid|rpcrt4|crypt32|iphlpapi|dwmapi|dxgi|d2d1|dwrite|d3d11|dsound|opengl32|setupapi|shcore|uxtheme|bcrypt|api-ms-win-[a-z0-9-]+)(\.dll)?$'
  local f bad=0 dll
  while IFS= read -r -d '' f; do
    while read -r dll; do
      if ! echo "${dll,,}" | grep -qE "$allowed"; then
        echo "error: $f imports $dll, which is not a Windows system DLL"; bad=1
      fi
    done < <($TRIPLE-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p')
  done < <(find "$@" -type f \( -name '*.exe' -o -name '*.vst3' -o -name '*.dll' \) -print0)
  return $bad
}

# The app is a GUI program (no console window) carrying the version resource.
check_app() {
  local exe="$1"
  # Read whole before matching: grep -q would stop early and fail the pipe.
  local headers
  headers="$($TRIPLE-objdump -p "$exe")"
  grep -qE '^Subsystem\s+0+2\b' <<<"$headers" || { echo "error: $exe is not a GUI-subsystem program"; return 1; }
  local version
  version="$(strings -n 3 -el "$exe" | grep -A1 -x ProductVersion | tail -n1)"
  [ "$version" = "$PROJECT_VERSION" ] || { echo "error: $exe has ProductVersion '$version', expected $PROJECT_VERSION"; return 1; }
}

build_forkline() {
  local targets=(Forkline_Standalone Forkline_VST3 forkline-render forkline_engine_tests forkline_state_tests
                 forkline_reliability_tests forkline_host_tests)
  local bench=(-DFORKLINE_BUILD_BENCH=OFF)
  if [ "$ACTION" = bench ]; then
    bench=(-DFORKLINE_BUILD_BENCH=ON -Dbenchmark_DIR="$DEPS/lib/cmake/benchmark")
    targets+=(forkline_bench)
  fi
  step configure configure_forkline "${bench[@]}"
  step compile env PATH="$ROOT/packaging/windows/host-tools:$PATH" cmake --build "$BUILD" -j"$JOBS" --target "${targets[@]}"
  step imports check_imports "$BUILD/Forkline_artefacts" "$BUILD/tests" "$BUILD/forkline-render.exe"
  step app-resources check_app "$BUILD/Forkline_artefacts/Release/Standalone/Forkline.exe"
  echo "Windows build: $BUILD/Forkline_artefacts/Release/{Standalone/Forkline.exe,VST3/Forkline.vst3}"
}

package() {
  step package env PATH="$ROOT/packaging/windows/host-tools:$PATH" cmake --build "$BUILD" --target forkline_package
  echo "Windows packages: $(cd "$BUILD" && ls Forkline-*-win64-*)"
}

LINUX_APP_TESTS="" LINUX_RENDER=""
if [ "$ACTION" = test ]; then
  # The Linux program that drives the desktop app on a virtual display also
  # drives the Windows one under Wine; the Linux renderer is the reference
  # the Windows one is compared with. The test command has built both.
  LINUX_APP_TESTS="$ROOT/build/tests/editor/forkline_app_tests" LINUX_RENDER="$ROOT/build/forkline-render"
  if [ ! -x "$LINUX_APP_TESTS" ] || [ ! -x "$LINUX_RENDER" ]; then
    step linux-programs env FORKLINE_TARGETS="forkline_app_tests forkline-render" bash scripts/setup.sh build
  fi
fi

# A Wine prefix of our own, made once per run (its first start is the slow part).
fresh_wineprefix() {
  export WINEPREFIX="$WIN/wineprefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
  rm -rf "$WINEPREFIX" "$WIN/wineprefix-fresh"
  step wineprefix bash -c 'wineboot -i && wineserver -w && cp -a "$WINEPREFIX" "$WINEPREFIX-fresh"'
}

# Runs a command on the display there is, or on a virtual one.
on_display() {
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" "$@"
  else
    "$@"
  fi
}

dependencies
build_forkline
case "$ACTION" in
  build) ;;
  bench)
    # The same benchmark and table as scripts/bench.sh, run under Wine.
    fresh_wineprefix
    REPS="${2:-5}"
    on_display "$ROOT/tests/windows/wine-run.sh" "$BUILD/bench/forkline_bench.exe" --benchmark_repetitions="$REPS" \
      --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 "${@:3}"
    ;;
  package) package ;;
  test)
    package
    # The tests run in a fresh prefix; the installer test gets an untouched copy of it.
    fresh_wineprefix
    cd "$BUILD"
    on_display ctest --output-on-failure -j2 --timeout 900
    ;;
esac
