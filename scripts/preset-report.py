#!/usr/bin/python3
"""Renders every factory preset with the built forkline-render and reports how
loud and how long each one is and how far apart they sound.

Inputs (48 kHz stereo, each peaking at -6 dBFS, made here from fixed seeds): a
4 s drum loop at 120 BPM (kick, snare, hats); sustained sound, on which the
feedback builds up: 3 s of white noise (uniform, as all the white noise here:
the lowest crest factor, so the loudest noise for its peak), 3 s of pink noise and a six-note chord (C3 G3
C4 E4 G4 C5) held for 4 s; and 0.5 s bursts of white and of pink noise. Each
preset must keep every output below -1 dBFS and fall below -100 dBFS within
the tail it reports to hosts; the reported tails come from the preset safety
test program (its JSON output), which asks the processor. A preset that
freezes holds its sound for as long as Freeze is on (it tells hosts its tail
is endless): its renders switch Freeze off at the end of the input, and its
tail is the echoes' tail counted from there plus the Freeze Fade (the "let
go" the test reports).

What each preset does, as figures: the slope of the first echo's arrival time
over the octave bands 125 Hz to 8 kHz (a click through the left channel,
rendered fully wet; positive when the highs come back last), the correlation of the drum loop's
left and right outputs (1 for a centred mono image), and the centroid of what
the pink burst leaves after it ends (where the tail's energy lies).

Distinctness: the drum loop's output as levels in ten octave bands over time
(46 ms frames, both channels, floored at -80 dB); two presets differ by the
RMS of the dB differences. The threshold is twice the distance that one clear
knob move makes (the mix of the first preset up by 15 points), so a pair
below it is no further apart than two such moves.

Usage: /usr/bin/python3 scripts/preset-report.py [build-dir]   (default: build)
Exit status 1 when a preset fails a check or a pair is too close."""
import json, os, subprocess, sys, tempfile
import numpy as np
from scipy.io import wavfile
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import forkline_audio as fa  # noqa: E402

FS = 48000
PEAK = 10 ** (-6 / 20)
LIMIT_DB = -1.0
QUIET = 1e-5
build = sys.argv[1] if len(sys.argv) > 1 else "build"
render = os.path.join(build, "forkline-render")
safety = os.path.join(build, "tests", "processor", "forkline_preset_safety_tests")
renderer = fa.Renderer(render)


def normalised(x):
    return (x * PEAK / np.max(np.abs(x))).astype(np.float32)


def drum_loop():
    rng = np.random.default_rng(1)
    n = 4 * FS
    out = np.zeros((n, 2))
    beat = FS // 2  # 120 BPM
    t = np.arange(FS // 2) / FS
    kick = np.sin(2 * np.pi * np.cumsum(45 + 75 * np.exp(-t / 0.03)) / FS) * np.exp(-t / 0.18)
    snare_noise = signal.sosfilt(signal.butter(2, [1500, 6000], "bandpass", fs=FS, output="sos"), rng.standard_normal(len(t)))
    snare = (0.6 * snare_noise / np.max(np.abs(snare_noise)) + 0.5 * np.sin(2 * np.pi * 185 * t)) * np.exp(-t / 0.09)
    hat_noise = signal.sosfilt(signal.butter(4, 7000, "highpass", fs=FS, output="sos"), rng.standard_normal(len(t)))
    hat = 0.35 * hat_noise / np.max(np.abs(hat_noise)) * np.exp(-t / 0.025)
    for b in range(8):
        start = b * beat
        hit = kick if b % 2 == 0 else snare
        out[start:start + len(t)] += hit[: n - start, None]
        for half in (0, beat // 2):
            s = start + half
            pan = (0.8, 1.0) if half else (1.0, 0.8)
            out[s:s + len(t)] += hat[: n - s, None] * np.array(pan)
    return normalised(out)


def faded(x, seconds):
    n = len(x)
    fade = np.minimum(1, np.minimum(np.arange(n), np.arange(n)[::-1]) / (seconds * FS))
    return x * fade[:, None]


def noise(pink, seconds, seed):
    rng = np.random.default_rng(seed)
    n = int(seconds * FS)
    if pink:
        x = fa.pink_from_white(rng.standard_normal((n, 2)))
    else:
        x = rng.uniform(-1, 1, (n, 2))
    return normalised(faded(x, 0.005))


def chord():
    t = np.arange(4 * FS) / FS
    x = fa.chord(t, 1.0)
    return normalised(faded(np.stack([x, x], axis=1), 0.02))


def band_levels(y):
    f, _, z = signal.stft(y.T, FS, nperseg=2048, noverlap=0, boundary=None)
    power = np.abs(z) ** 2
    edges = fa.BAND0_HZ * 2.0 ** (np.arange(fa.BANDS + 1) - 0.5)
    bands = [power[:, (f >= lo) & (f < hi), :].sum(axis=1) for lo, hi in zip(edges[:-1], edges[1:])]
    return np.maximum(10 * np.log10(np.stack(bands, axis=1) + 1e-30), -80.0)


def click():
    x = np.zeros((FS, 2), dtype=np.float32)
    x[0] = PEAK
    return x


def sweep_slope(y):
    """ms per octave of the strongest echo's arrival, 125 Hz to 8 kHz, left channel (a wet-only render)."""
    centres = 125 * 2.0 ** np.arange(7)
    times = []
    for fc in centres:
        env = np.abs(fa.bandpass(y[:, 0], fc / np.sqrt(2), min(fc * np.sqrt(2), 0.45 * FS), FS, order=2))
        times.append(np.argmax(env) / FS * 1000)
    return float(np.polyfit(np.arange(len(centres)), times, 1)[0])


def correlation(y):
    return float(np.corrcoef(y[:, 0], y[:, 1])[0, 1])


def tail_centroid(y, start):
    tail = y[start:, 0]
    if len(tail) < 256 or not np.any(tail):
        return 0.0
    f, p = signal.welch(tail, FS, nperseg=min(4096, len(tail)))
    return float(np.sum(f * p) / np.sum(p))


def distance(a, b):
    n = min(a.shape[-1], b.shape[-1])
    return float(np.sqrt(np.mean((a[..., :n] - b[..., :n]) ** 2)))


def main():
    listing = subprocess.run([render, "--list-presets"], capture_output=True, text=True, check=True).stdout
    presets = [line.split("\t", 1) for line in listing.splitlines()]

    with tempfile.TemporaryDirectory() as work:
        report = os.path.join(work, "safety.json")
        subprocess.run([safety, "--gtest_output=json:" + report], capture_output=True)
        props = json.load(open(report))["testsuites"][0]["testsuite"][0]
        inputs = {"drums": drum_loop(), "white 3 s": noise(False, 3, 4), "pink 3 s": noise(True, 3, 5), "chord 4 s": chord(),
                  "white burst": noise(False, 0.5, 3), "pink burst": noise(True, 0.5, 2), "click": click()}
        shown = [k for k in inputs if k != "click"]
        for name, x in inputs.items():
            wavfile.write(os.path.join(work, name + ".wav"), FS, x)

        rows, levels, failures = [], {}, []
        for name, description in presets:
            letgo = float(props[name + " let go s"])
            tail = float(props[name + " tail s"]) + letgo
            peaks, rings = {}, []
            for which, x in inputs.items():
                wet = ["--set", "mix=100"] if which == "click" else []
                if letgo > 0:
                    wet += ["--at", f"{len(x) / FS:.6f}", "freeze=off"]
                y = renderer.render_file(["--preset", name, "--tail", *wet], os.path.join(work, which + ".wav"), os.path.join(work, "out.wav"))
                peaks[which] = np.max(np.abs(y))
                loud = np.nonzero(np.max(np.abs(y), axis=1) > QUIET)[0]
                rings.append((loud[-1] + 1 - len(x)) / FS if len(loud) else 0.0)
                if which == "drums":
                    levels[name] = band_levels(y[: len(x) + 2 * FS])
                    stereo = correlation(y)
                elif which == "pink burst":
                    centroid = tail_centroid(y, len(x))
                elif which == "click":
                    slope = sweep_slope(y)
            for which in shown:
                if fa.db(peaks[which]) >= LIMIT_DB:
                    failures.append(f"{name}: peak {fa.db(peaks[which]):+.1f} dBFS on the {which}")
            if max(rings) > tail:
                failures.append(f"{name}: above -100 dBFS {max(rings):.2f} s after the input, past its {tail:.2f} s tail")
            rows.append((name, description, [fa.db(peaks[k]) for k in shown], max(rings), tail, slope, stereo, centroid))

        # One knob move, for the threshold.
        first = presets[0][0]
        moved = renderer.render_file(["--preset", first, "--set", "mix=" + str(35 + 15)], os.path.join(work, "drums.wav"), os.path.join(work, "out.wav"))
        knob = distance(levels[first], band_levels(moved[: len(inputs["drums"]) + 2 * FS]))
    threshold = 2 * knob

    print("| Preset | Description |")
    print("|---|---|")
    for name, description, *_ in rows:
        print(f"| {name} | {description} |")
    print(f"\nPeaks in dBFS (each input peaks at -6 dBFS; the limit is {LIMIT_DB:.0f} dBFS), and the tails:\n")
    print("| Preset | " + " | ".join(shown) + " | Longest tail above -100 dBFS (s) | Reported tail (s) |")
    print("|---|" + "---|" * (len(shown) + 2))
    for name, _, peaks, ring, tail, *_ in rows:
        print(f"| {name} | " + " | ".join(f"{p:.1f}" for p in peaks) + f" | {ring:.2f} | {tail:.2f} |")
    print("\n| Preset | Echo arrival slope (ms/octave) | L/R correlation, drum loop | Tail centroid, pink burst (Hz) |")
    print("|---|---|---|---|")
    for name, *_, slope, stereo, centroid in rows:
        print(f"| {name} | {slope:+.0f} | {stereo:.2f} | {centroid:.0f} |")

    names = [r[0] for r in rows]
    pairs = sorted((distance(levels[a], levels[b]), a, b) for i, a in enumerate(names) for b in names[i + 1:])
    print(f"\nOctave-band level distance on the drum loop (RMS dB): one knob move (mix of {first} +15) is {knob:.2f} dB; "
          f"threshold {threshold:.2f} dB. Closest pairs:\n")
    print("| Preset | Preset | Distance (dB) | |")
    print("|---|---|---|---|")
    for d, a, b in pairs[:8]:
        print(f"| {a} | {b} | {d:.2f} | {'TOO CLOSE' if d < threshold else ''} |")
        if d < threshold:
            failures.append(f"{a} and {b} are {d:.2f} dB apart, under {threshold:.2f} dB")
    print("\nNearest other preset of each:\n")
    for name in names:
        d, other = min((distance(levels[name], levels[o]), o) for o in names if o != name)
        print(f"- {name}: {other} ({d:.2f} dB)")

    if failures:
        print("\nFailed:\n" + "\n".join("- " + f for f in failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
