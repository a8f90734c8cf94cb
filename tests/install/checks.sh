# Sourced by the install checks: small assertions that name what failed, and
# the checks that an installed or unpacked copy of Forkline works.

# The checks compare audio files with Python's standard library.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/ensure-packages.sh"
ensure_packages python3

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check_file() { [ -f "$1" ] || fail "missing $1"; }
check_executable() { [ -x "$1" ] && [ -f "$1" ] || fail "missing or not executable: $1"; }
finish() {
  if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed" >&2; exit 1; fi
  echo "all checks passed"
}

# The host test program loads the plug-ins from the given bundles.
check_plugins_load() { # host-tests vst3-bundle lv2-bundle label
  if ! FORKLINE_VST3_BUNDLE="$2" FORKLINE_LV2_BUNDLE="$3" "$1" \
       --gtest_filter='HostedPlugin.NameParametersAndLatency:HostedPlugin.StateRestoresTheSound:HostedPlugin.Lv2ManifestCarriesTheConfiguredUri' \
       >"$scratch/host-$4.log" 2>&1; then
    cat "$scratch/host-$4.log" >&2
    fail "$4: the host test failed on $2 and $3"
  fi
}

# A 48 kHz stereo WAV of noise bursts, length in samples.
write_test_wav() { # file frames
  /usr/bin/python3 - "$1" "$2" <<'PY'
import random, struct, sys, wave
path, frames = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
with wave.open(path, "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    data = bytearray()
    for i in range(frames):
        a = int(12000 * rng.uniform(-1, 1)) if (i // 2400) % 4 == 0 else 0
        data += struct.pack("<hh", a, -a // 2)
    w.writeframes(bytes(data))
PY
}

# The renderer at mix 0 gives back its input, lined up and the same length;
# the default mix changes it. Any other outcome means it did not really run.
check_renderer() { # forkline-render label
  local in="$scratch/in-$2.wav"
  write_test_wav "$in" 24000
  if ! "$1" "$in" "$scratch/dry-$2.wav" --bits 16 --set mix=0 >"$scratch/render-$2.log" 2>&1 ||
     ! "$1" "$in" "$scratch/wet-$2.wav" --bits 16 >>"$scratch/render-$2.log" 2>&1; then
    cat "$scratch/render-$2.log" >&2
    fail "$2: $1 failed"
    return
  fi
  /usr/bin/python3 - "$in" "$scratch/dry-$2.wav" "$scratch/wet-$2.wav" <<'PY' || fail "$2: the rendered files are wrong"
import struct, sys, wave
def frames(p):
    with wave.open(p) as w:
        n, ch, width = w.getnframes(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(n)
    if width != 2:  # rendered with --bits 16
        sys.exit("%s: %d-byte samples" % (p, width))
    return [v / 32768 for v in struct.unpack("<%dh" % (n * ch), raw)]
src, dry, wet = (frames(p) for p in sys.argv[1:])
if len(dry) != len(src) or len(wet) != len(src):
    sys.exit("lengths differ: in %d, dry %d, wet %d" % (len(src), len(dry), len(wet)))
worst = max(abs(a - b) for a, b in zip(src, dry))
change = max(abs(a - b) for a, b in zip(src, wet))
print("dry differs by at most %.2g, wet by %.2g" % (worst, change))
if worst > 1e-3:
    sys.exit("mix 0 does not give back the input")
if change < 0.01:
    sys.exit("the default settings leave the input unchanged")
PY
}

# The manual page comes from --help: every option --help names is in it.
check_man_page() { # forkline-render man-page.gz
  local option text
  text="$(zcat "$2" | sed 's/\\//g')"
  grep -q '^\.TH FORKLINE-RENDER "1"' <<<"$text" || fail "$2 is not a section 1 page for forkline-render"
  for option in $("$1" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "$2 does not mention $option, which --help lists"
  done
}
