#!/usr/bin/python3
"""Renders synthetic test signals through forkline-render and prints what a
careful listener would measure: feedback repeat timing, flams and levels, echo
arrival per octave when band delays differ, pink-noise and chord levels through
a delay ramp, a steady tone's tremolo, and the level dips of a moving delay.

Usage: listening-report.py RENDERER [--rates 44100,48000] [--sizes 512,1024,2048,4096] [--jobs N]
"""
import argparse
import concurrent.futures
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy import signal as sps

BANDS = 10
BAND0_HZ = 31.25


def band_delay(freq, delays):
    """The delay a bin at freq gets from per-band delays (10 bands, octave scale)."""
    x = math.log2(freq / BAND0_HZ) / (9.0 / (BANDS - 1))
    x = min(max(x, 0.0), BANDS - 1)
    k = min(BANDS - 2, int(math.floor(x)))
    t = x - k
    return (1 - t) * delays[k] + t * delays[k + 1]


def envelope(x, fs, ms=1.0):
    """RMS over a sliding window of ms milliseconds, centred."""
    n = max(1, int(fs * ms / 1000))
    return np.sqrt(np.convolve(x.astype(np.float64) ** 2, np.ones(n) / n, mode="same"))


def db(x):
    return 20 * math.log10(max(x, 1e-12))


class Renderer:
    def __init__(self, exe, workdir):
        self.exe = exe
        self.workdir = workdir
        self.count = 0

    def render(self, x, fs, settings, tempo=None):
        self.count += 1
        tag = f"{os.getpid()}-{id(x)}-{self.count}-{np.random.randint(1 << 30)}"
        src = os.path.join(self.workdir, f"in-{tag}.wav")
        dst = os.path.join(self.workdir, f"out-{tag}.wav")
        wavfile.write(src, fs, x.astype(np.float32))
        cmd = [self.exe, src, dst]
        for k, v in settings.items():
            cmd += ["--set", f"{k}={v}"]
        if tempo is not None:
            cmd += ["--tempo", str(tempo)]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        _, y = wavfile.read(dst)
        os.remove(src)
        os.remove(dst)
        return y.astype(np.float64)


def all_bands(kind, value):
    return {f"band{b}_{kind}": (value(b) if callable(value) else value) for b in range(BANDS)}


def base_settings(size, **extra):
    s = {"fftSize": size, "mix": 100}
    s.update(extra)
    return s


def snare(fs):
    """A snare-like hit: a noise burst with a 200 Hz body, decaying in ~10 ms."""
    rng = np.random.default_rng(7)
    n = int(0.04 * fs)
    t = np.arange(n) / fs
    hit = (rng.standard_normal(n) * 0.5 + np.sin(2 * np.pi * 200 * t)) * np.exp(-t / 0.002)
    return 0.5 * hit / np.max(np.abs(hit))


def repeats_case(r, fs, size, delay_ms, fb, synced):
    """Feedback repeats of one hit: worst timing error, worst second hit, worst level error."""
    repeats = 20
    lead = int(0.1 * fs)
    total = lead + int((repeats + 1.5) * delay_ms / 1000 * fs)
    x = np.zeros(total)
    h = snare(fs)
    x[lead:lead + len(h)] = h
    s = base_settings(size)
    s.update(all_bands("feedback", fb))
    if synced:
        s.update({"syncL": "on", "syncR": "on"})
    else:
        s.update(all_bands("delayL", delay_ms))
        s.update(all_bands("delayR", delay_ms))
    y = r.render(x, fs, s, tempo=120 if synced else None)
    ex, ey = envelope(x, fs), envelope(y, fs)
    t0 = int(np.argmax(ex))
    peak_in = ex[t0]
    d = delay_ms / 1000 * fs
    worst_t, worst_second, worst_level = 0.0, -200.0, 0.0
    g_db = 20 * math.log10(fb / 100)
    for k in range(1, repeats + 1):
        centre = t0 + k * d
        a, b = int(centre - d / 2), int(min(centre + d / 2, len(ey)))
        seg = ey[a:b]
        p = int(np.argmax(seg))
        err_ms = (a + p - centre) / fs * 1000
        if abs(err_ms) > abs(worst_t):
            worst_t = err_ms
        guard = int(0.010 * fs)
        rest = np.concatenate([seg[:max(0, p - guard)], seg[p + guard:]])
        if len(rest):
            worst_second = max(worst_second, db(np.max(rest) / seg[p]))
        level_err = db(seg[p] / peak_in) - (k - 1) * g_db
        if abs(level_err) > abs(worst_level):
            worst_level = level_err
    return worst_t, worst_second, worst_level


def bursts_case(r, fs, size, delays):
    """Per-octave tone bursts: the worst error of an echo's energy centroid against the set delay."""
    freqs = [125, 250, 500, 1000, 2000, 4000, 8000]
    gap = int(1.5 * fs)
    lead = int(0.1 * fs)
    n = int(0.05 * fs)
    x = np.zeros(lead + gap * len(freqs) + int(0.5 * fs))
    starts = []
    for i, f in enumerate(freqs):
        t = np.arange(n) / fs
        burst = 0.5 * np.sin(2 * np.pi * f * t) * np.hanning(n)
        s0 = lead + i * gap
        x[s0:s0 + n] = burst
        starts.append(s0)
    s = base_settings(size)
    s.update(all_bands("delayL", delays))
    s.update(all_bands("delayR", delays))
    y = r.render(x, fs, s)
    errors = []
    for f, s0 in zip(freqs, starts):
        seg_in = x[s0:s0 + n] ** 2
        c_in = s0 + np.sum(np.arange(n) * seg_in) / np.sum(seg_in)
        a, b = s0 + int(0.05 * fs), min(len(y), s0 + gap + int(0.09 * fs))
        e = y[a:b] ** 2
        c_out = a + np.sum(np.arange(len(e)) * e) / np.sum(e)
        expected = band_delay(f, [delays(k) for k in range(BANDS)])
        errors.append((c_out - c_in) / fs * 1000 - expected)
    return freqs, errors


def pink(n, rng):
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spectrum))
    spectrum[1:] /= np.sqrt(f[1:])
    spectrum[0] = 0
    x = np.fft.irfft(spectrum, n)
    return 0.25 * x / np.std(x)


def octave_levels(x, fs, centres):
    f, p = sps.welch(x, fs, nperseg=8192)
    out = []
    for c in centres:
        m = (f >= c / math.sqrt(2)) & (f < c * math.sqrt(2))
        out.append(10 * math.log10(np.sum(p[m])))
    return out


def pink_case(r, fs, size, delays):
    rng = np.random.default_rng(3)
    x = pink(int(8 * fs), rng)
    s = base_settings(size)
    s.update(all_bands("delayL", delays))
    s.update(all_bands("delayR", delays))
    y = r.render(x, fs, s)
    centres = [250, 500, 1000, 2000, 4000, 8000]
    skip = int(1.0 * fs)
    li = octave_levels(x[skip:], fs, centres)
    lo = octave_levels(y[skip:], fs, centres)
    return centres, [o - i for o, i in zip(lo, li)]


def note_level(x, fs, freq):
    w = sps.windows.blackmanharris(len(x))
    spectrum = np.abs(np.fft.rfft(x * w))
    k = freq * len(x) / fs
    lo, hi = int(k) - 3, int(k) + 4
    return 10 * math.log10(np.sum(spectrum[lo:hi] ** 2))


def chord_case(r, fs, size, delays):
    """A sustained C major chord: the worst note level change, and the worst
    tremolo (peak-to-peak of a 10 ms RMS) of a steady 1 kHz tone."""
    notes = [261.63, 329.63, 392.00]
    n = int(5 * fs)
    t = np.arange(n) / fs
    x = sum(0.2 * np.sin(2 * np.pi * f * t) for f in notes)
    tone = 0.5 * np.sin(2 * np.pi * 1000 * t)
    s = base_settings(size)
    s.update(all_bands("delayL", delays))
    s.update(all_bands("delayR", delays))
    stereo = np.stack([x, tone], axis=1)
    # Both channels take the same (linked) delays, so one render measures both signals.
    y = r.render(stereo, fs, s)
    a, b = int(1.5 * fs), int(4.5 * fs)
    changes = [note_level(y[a:b, 0], fs, f) - note_level(x[a:b], fs, f) for f in notes]
    env = envelope(y[a:b, 1], fs, 10.0)[int(0.02 * fs):-int(0.02 * fs)]
    tremolo = db(np.max(env) / np.min(env))
    return changes, tremolo


def lfo_case(r, fs, size):
    """A 1 kHz sine through a 300 ms delay swept by +-10 ms at 0.5 Hz: the deepest dip of a
    5 ms RMS against the input's RMS, and the mean level."""
    n = int(6 * fs)
    t = np.arange(n) / fs
    x = 0.5 * np.sin(2 * np.pi * 1000 * t)
    s = base_settings(size)
    s.update(all_bands("delayL", 300))
    s.update(all_bands("delayR", 300))
    s.update({"lfoDelayL_rate": 0.5, "lfoDelayL_amount": 0.5, "lfoDelayR_rate": 0.5, "lfoDelayR_amount": 0.5})
    y = r.render(x, fs, s)
    a, b = int(1.0 * fs), int(5.5 * fs)
    env = envelope(y[a:b], fs, 5.0)
    ref = np.sqrt(np.mean(x[a:b] ** 2))
    return db(np.min(env) / ref), db(np.sqrt(np.mean(y[a:b] ** 2)) / ref)


RAMP_A = ("300+10k", lambda k: 300 + 10 * k)
RAMP_B = ("100(k+1)", lambda k: 100 * (k + 1))


def run_config(exe, workdir, fs, size):
    r = Renderer(exe, workdir)
    out = {"fs": fs, "size": size}
    out["repeats"] = {}
    for name, delay, synced in (("1/8@120", 250.0, True), ("333ms", 333.0, False)):
        for fb in (50, 90):
            out["repeats"][(name, fb)] = repeats_case(r, fs, size, delay, fb, synced)
    out["bursts"] = {name: bursts_case(r, fs, size, d) for name, d in (RAMP_A, RAMP_B)}
    out["pink"] = pink_case(r, fs, size, RAMP_A[1])
    out["chord"] = chord_case(r, fs, size, RAMP_A[1])
    out["lfo"] = lfo_case(r, fs, size)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("renderer")
    ap.add_argument("--rates", default="44100,48000")
    ap.add_argument("--sizes", default="512,1024,2048,4096")
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()
    rates = [int(v) for v in args.rates.split(",")]
    sizes = [int(v) for v in args.sizes.split(",")]
    configs = [(fs, n) for fs in rates for n in sizes]
    with tempfile.TemporaryDirectory() as workdir:
        with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
            results = list(pool.map(run_config, [args.renderer] * len(configs), [workdir] * len(configs),
                                    [c[0] for c in configs], [c[1] for c in configs]))

    print("Feedback repeats of a hit (first 20; targets: timing within +-1 ms, second hit below -20 dB,")
    print("level within 1 dB of (k-1) x 20 log10 g). Worst over the 20 repeats.")
    print(f"{'rate':>6} {'N':>5} {'delay':>8} {'fb':>4} {'timing ms':>10} {'2nd hit dB':>11} {'level dB':>9}")
    for res in results:
        for (name, fb), (t, second, level) in res["repeats"].items():
            print(f"{res['fs']:>6} {res['size']:>5} {name:>8} {fb:>3}% {t:>10.2f} {second:>11.1f} {level:>9.2f}")

    print("\nEcho energy centroid minus the set delay per octave, ms (target within +-1 ms)")
    freqs = results[0]["bursts"][RAMP_A[0]][0]
    print(f"{'rate':>6} {'N':>5} {'ramp':>9} " + " ".join(f"{f:>7}" for f in freqs))
    for res in results:
        for name, (_, errors) in res["bursts"].items():
            print(f"{res['fs']:>6} {res['size']:>5} {name:>9} " + " ".join(f"{e:>7.2f}" for e in errors))

    print("\nLevels through the 300+10k ms ramp, output minus input, dB: pink noise per octave")
    print("(target within 0.5 dB), C major chord per note (target within 1 dB), and the")
    print("tremolo of a steady 1 kHz tone (peak-to-peak of a 10 ms RMS)")
    centres = results[0]["pink"][0]
    print(f"{'rate':>6} {'N':>5} " + " ".join(f"{c:>6}" for c in centres) + f" {'C4':>6} {'E4':>6} {'G4':>6} {'trem':>6}")
    for res in results:
        changes, tremolo = res["chord"]
        print(f"{res['fs']:>6} {res['size']:>5} " + " ".join(f"{d:>6.2f}" for d in res["pink"][1])
              + " " + " ".join(f"{c:>6.2f}" for c in changes) + f" {tremolo:>6.2f}")

    print("\nA 1 kHz sine through 300 ms swept +-10 ms at 0.5 Hz: deepest dip of a 5 ms RMS and the")
    print("mean level, against the input, dB")
    print(f"{'rate':>6} {'N':>5} {'dip':>8} {'mean':>8}")
    for res in results:
        dip, mean = res["lfo"]
        print(f"{res['fs']:>6} {res['size']:>5} {dip:>8.1f} {mean:>8.2f}")


if __name__ == "__main__":
    sys.exit(main())
