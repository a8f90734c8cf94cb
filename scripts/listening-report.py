#!/usr/bin/python3
"""Renders synthetic test signals through forkline-render and prints what a
careful listener would measure: feedback repeat timing, flams and levels, echo
arrival per octave when band delays differ, pink-noise and chord levels through
a delay ramp, a steady tone's tremolo, and what a moving delay does: level dips
of a sine, a chord and pink noise against the still delay, delays that jump,
clicks and feedback repeats while the delay moves.

Usage: listening-report.py RENDERER [--rates 44100,48000] [--sizes 512,1024,2048,4096] [--jobs N] [--motion-only]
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
        if "__state" in settings:
            cmd += ["--state", settings["__state"]]
        for k, v in settings.items():
            if k == "__state":
                continue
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


# The moving-delay cases: every band at 300 ms, the L and R delay LFOs (or the
# L one alone, linked) swept around it. Amounts are percent of the 2 s range.
MOTION_BASE_MS = 300.0
MOTIONS = (("+-10ms@0.5Hz", 0.5, 0.5), ("+-4ms@0.2Hz", 0.2, 0.2))
CHORD_HZ = (130.81, 196.00, 261.63, 329.63, 392.00, 523.25)


def write_state(path, linked, square):
    """A saved state in the framework's binary envelope: delays linked or not, and
    a drawn square shape (+1 for the first half of the cycle, -1 after) on the
    L and R delay LFOs or none."""
    import struct
    shapes = ""
    if square:
        points = " ".join(["1.0000"] * 64 + ["-1.0000"] * 64)
        shapes = "".join(f'<SHAPE lfo="{k}" drawn="1" points="{points}"/>' for k in (0, 1))
    xml = (f'<?xml version="1.0" encoding="UTF-8"?>\n<Parameters delayLink="{1 if linked else 0}">'
           f"<LFO_SHAPES>{shapes}</LFO_SHAPES></Parameters>").encode() + b"\0"
    with open(path, "wb") as f:
        f.write(b"VC2!" + struct.pack("<I", len(xml)) + xml)


def motion_settings(size, rate_hz, amount, linked, feedback=0):
    s = base_settings(size)
    s.update(all_bands("delayL", MOTION_BASE_MS))
    s.update(all_bands("delayR", MOTION_BASE_MS))
    if feedback:
        s.update(all_bands("feedback", feedback))
    if rate_hz:
        s.update({"lfoDelayL_rate": rate_hz, "lfoDelayL_amount": amount})
        if not linked:
            s.update({"lfoDelayR_rate": rate_hz, "lfoDelayR_amount": amount})
    return s


def render_state(r, x, fs, settings, state):
    """Renders with a saved state loaded first (the renderer's --state)."""
    settings = dict(settings)
    settings["__state"] = state
    return r.render(x, fs, settings)


def dip_db(moving, still, fs, a, b, ms=50.0):
    """The deepest dip of a ms-long RMS of moving against the same RMS of still."""
    em, es = envelope(moving, fs, ms)[a:b], envelope(still, fs, ms)[a:b]
    return db(np.min(em / np.maximum(es, 1e-9)))


def folded_dip_db(moving, still, fs, a, b, period_s, ms=50.0):
    """The deepest dip of moving against still, each a ms-long mean power
    averaged over the cycles of an LFO of period_s at the same phase."""
    em, es = envelope(moving, fs, ms)[a:b] ** 2, envelope(still, fs, ms)[a:b] ** 2
    p = int(round(period_s * fs))
    cycles = len(em) // p
    fm = em[:cycles * p].reshape(cycles, p).mean(axis=0)
    fs_ = es[:cycles * p].reshape(cycles, p).mean(axis=0)
    return 10 * math.log10(max(np.min(fm / np.maximum(fs_, 1e-18)), 1e-24))


def note_dip_db(moving, still, fs, a, b):
    """The deepest dip of any one note of the chord: each in a band of +-6 %
    around it (the notes are at least 12 % apart)."""
    worst = 0.0
    for f in CHORD_HZ:
        sos = sps.butter(4, [f * 0.94, f * 1.06], btype="bandpass", fs=fs, output="sos")
        worst = min(worst, dip_db(sps.sosfiltfilt(sos, moving), sps.sosfiltfilt(sos, still), fs, a, b))
    return worst


def tones(fs, seconds):
    t = np.arange(int(seconds * fs)) / fs
    sine = 0.5 * np.sin(2 * np.pi * 1000 * t)
    chord = sum(0.12 * np.sin(2 * np.pi * f * t + k) for k, f in enumerate(CHORD_HZ))
    return sine, chord


def noise_band(x, fs):
    sos = sps.butter(4, [1000, 8000], btype="bandpass", fs=fs, output="sos")
    return sps.sosfiltfilt(sos, x)


def motion_level_case(r, fs, size, workdir):
    """Deepest dips against the still delay: the 1 kHz sine and the six-note chord
    (50 ms RMS, each in both channels, the delays linked and not), and the 1-8 kHz
    band of pink noise averaged over the LFO's cycles, for each sweep and for a
    drawn square LFO that jumps between 200 and 400 ms."""
    states = {}
    for linked in (False, True):
        for square in (False, True):
            path = os.path.join(workdir, f"motion-{os.getpid()}-{int(linked)}{int(square)}.state")
            write_state(path, linked, square)
            states[(linked, square)] = path
    sine, chord = tones(fs, 5.8)
    lr = np.stack([sine, chord], axis=1)
    rl = lr[:, ::-1].copy()
    a, b = int(0.8 * fs), len(sine) - int(0.05 * fs)
    still = render_state(r, lr, fs, motion_settings(size, 0, 0, False), states[(False, False)])
    out = {}
    sweeps = [(name, rate, amount, False) for name, rate, amount in MOTIONS] + [("jump 200/400", 0.5, 5.0, True)]
    for name, rate, amount, square in sweeps:
        worst = {"sine": 0.0, "chord": 0.0, "note": 0.0}
        for linked, x, columns in ((False, lr, ("sine", "chord")), (True, rl, ("chord", "sine"))):
            y = render_state(r, x, fs, motion_settings(size, rate, amount, linked), states[(linked, square)])
            for ch, kind in enumerate(columns):
                ref = still[:, 0 if kind == "sine" else 1]
                worst[kind] = min(worst[kind], dip_db(y[:, ch], ref, fs, a, b))
                if kind == "chord":
                    worst["note"] = min(worst["note"], note_dip_db(y[:, ch], ref, fs, a, b))
        out[name] = worst
    rng = np.random.default_rng(11)
    n = int(10.8 * fs)
    noise = np.stack([pink(n, rng), pink(n, rng)], axis=1)
    a = int(0.8 * fs)
    still = r.render(noise, fs, motion_settings(size, 0, 0, False))
    bands_still = [noise_band(still[:, ch], fs) for ch in (0, 1)]
    for name, rate, amount, square in sweeps:
        y = render_state(r, noise, fs, motion_settings(size, rate, amount, False), states[(False, square)])
        dips = [folded_dip_db(noise_band(y[:, ch], fs), bands_still[ch], fs, a, n, 1.0 / rate) for ch in (0, 1)]
        out[name]["pink"] = min(dips)
    return out


def lfo_delay_ms(t, fs, size, rate_hz, amount):
    """The delay in force at output time t (s): frame f, which the LFO has
    advanced f + 1 hops for, is centred half a frame before its end."""
    phase = (t + size / 2 / fs) * rate_hz
    return MOTION_BASE_MS + 2000.0 * amount * 0.01 * np.sin(2 * np.pi * phase)


def clicks_case(r, fs, size):
    """Clicks every 0.25 s through the +-10 ms, 0.5 Hz sweep: the worst distance
    of an echo's energy centroid from the delay in force then, and the widest
    echo (RMS width about its centroid), ms."""
    name, rate, amount = MOTIONS[0]
    n = int(5.0 * fs)
    x = np.zeros(n)
    period = int(0.25 * fs)
    clicks = list(range(int(0.5 * fs), n - int(0.4 * fs), period))
    x[clicks] = 0.9
    y = r.render(x, fs, motion_settings(size, rate, amount, False))
    worst_t, worst_w = 0.0, 0.0
    for c in clicks:
        t_c = c / fs
        # The echo leaves when t - t_c equals the delay in force at t.
        t_e = t_c + MOTION_BASE_MS / 1000
        for _ in range(6):
            t_e = t_c + lfo_delay_ms(t_e, fs, size, rate, amount) / 1000
        lo, hi = c + int(0.26 * fs), c + int(0.34 * fs)
        e = y[lo:hi] ** 2
        idx = np.arange(lo, hi) / fs
        centroid = np.sum(idx * e) / np.sum(e)
        width = math.sqrt(np.sum((idx - centroid) ** 2 * e) / np.sum(e))
        err = (centroid - t_e) * 1000
        worst_t = err if abs(err) > abs(worst_t) else worst_t
        worst_w = max(worst_w, width * 1000)
    return worst_t, worst_w


def feedback_motion_case(r, fs, size):
    """A hit through 95 % feedback on the +-10 ms, 0.5 Hz sweep: the largest
    pass-to-pass rise of an echo's energy, and the mean loss per pass beyond a
    time-domain delay's (20 log10 0.95), dB, over 20 passes."""
    name, rate, amount = MOTIONS[0]
    passes = 20
    lead = int(0.1 * fs)
    n = lead + int((passes + 1.5) * 0.31 * fs)
    x = np.zeros(n)
    h = snare(fs)
    x[lead:lead + len(h)] = h
    y = r.render(x, fs, motion_settings(size, rate, amount, False, feedback=95))
    ey = envelope(y, fs, 1.0)
    half = int(0.02 * fs)
    prev = lead + int(np.argmax(envelope(x, fs, 1.0)[lead:lead + len(h)]))
    levels = []
    for k in range(passes):
        lo = prev + int(0.27 * fs)
        hi = min(len(ey), prev + int(0.33 * fs))
        p = lo + int(np.argmax(ey[lo:hi]))
        levels.append(np.sum(y[max(0, p - half):p + half] ** 2))
        prev = p
    steps = [10 * math.log10(levels[k + 1] / levels[k]) for k in range(passes - 1)]
    loss = (10 * math.log10(levels[-1] / levels[0])) / (passes - 1) - 20 * math.log10(0.95)
    return max(steps), loss


RAMP_A = ("300+10k", lambda k: 300 + 10 * k)
RAMP_B = ("100(k+1)", lambda k: 100 * (k + 1))


def run_config(exe, workdir, fs, size, motion_only=False):
    r = Renderer(exe, workdir)
    out = {"fs": fs, "size": size}
    if not motion_only:
        still_cases(r, fs, size, out)
    out["motion"] = motion_level_case(r, fs, size, workdir)
    out["clicks"] = clicks_case(r, fs, size)
    out["feedback_motion"] = feedback_motion_case(r, fs, size)
    return out


def still_cases(r, fs, size, out):
    out["repeats"] = {}
    for name, delay, synced in (("1/8@120", 250.0, True), ("333ms", 333.0, False)):
        for fb in (50, 90):
            out["repeats"][(name, fb)] = repeats_case(r, fs, size, delay, fb, synced)
    out["bursts"] = {name: bursts_case(r, fs, size, d) for name, d in (RAMP_A, RAMP_B)}
    out["pink"] = pink_case(r, fs, size, RAMP_A[1])
    out["chord"] = chord_case(r, fs, size, RAMP_A[1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("renderer")
    ap.add_argument("--rates", default="44100,48000")
    ap.add_argument("--sizes", default="512,1024,2048,4096")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--motion-only", action="store_true", help="only the moving-delay cases")
    args = ap.parse_args()
    rates = [int(v) for v in args.rates.split(",")]
    sizes = [int(v) for v in args.sizes.split(",")]
    configs = [(fs, n) for fs in rates for n in sizes]
    with tempfile.TemporaryDirectory() as workdir:
        with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
            results = list(pool.map(run_config, [args.renderer] * len(configs), [workdir] * len(configs),
                                    [c[0] for c in configs], [c[1] for c in configs],
                                    [args.motion_only] * len(configs)))
    if not args.motion_only:
        print_still(results)
    print_motion(results)


def print_still(results):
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


def print_motion(results):
    print("\nMoving delays (every band at 300 ms), deepest dip against the still delay, dB: a 1 kHz sine")
    print("and a six-note chord (50 ms RMS, both channels, linked and not) and the 1-8 kHz band of pink")
    print("noise (averaged over the LFO's cycles); target within 1.5 dB, jumps within 3 dB. And the")
    print("chord's worst single note (a +-6 % band around each), which a note held in part shows")
    names = list(results[0]["motion"].keys())
    print(f"{'rate':>6} {'N':>5} {'motion':>14} {'sine':>7} {'chord':>7} {'pink':>7} {'note':>7}")
    for res in results:
        for name in names:
            m = res["motion"][name]
            print(f"{res['fs']:>6} {res['size']:>5} {name:>14} {m['sine']:>7.1f} {m['chord']:>7.1f} {m['pink']:>7.1f}"
                  f" {m['note']:>7.1f}")

    print("\nClicks through the +-10 ms, 0.5 Hz sweep: worst echo centroid against the delay in force and")
    print("widest echo (RMS width), ms (targets within 1 ms, at most 1 ms); and a hit through 95 % feedback")
    print("on the same sweep: largest pass-to-pass rise (target <= 0) and mean loss per pass beyond a")
    print("time-domain delay's, dB")
    print(f"{'rate':>6} {'N':>5} {'click ms':>9} {'width ms':>9} {'fb rise':>8} {'fb loss':>8}")
    for res in results:
        t, w = res["clicks"]
        rise, loss = res["feedback_motion"]
        print(f"{res['fs']:>6} {res['size']:>5} {t:>9.2f} {w:>9.2f} {rise:>8.2f} {loss:>8.2f}")

if __name__ == "__main__":
    sys.exit(main())
