#!/usr/bin/python3
"""Renders synthetic test signals through forkline-render and reports, as a
markdown page, what a careful listener would measure: feedback repeat timing,
flams and levels, echo arrival per octave when band delays differ, pink-noise
and chord levels through a delay ramp, a steady tone's tremolo, and what a
moving delay does: level dips of a sine, a chord and pink noise against the
still delay, delays that jump, clicks and feedback repeats while the delay moves.

Every figure with a target is checked against tests/data/listening-targets.json
(the engine tests read the same file); the page ends with the misses, and the
exit status is 1 when there is one.

Usage: listening-report.py RENDERER [--rates 44100,48000] [--sizes 512,1024,2048,4096] [--jobs N] [--motion-only]
"""
import argparse
import concurrent.futures
import math
import os
import sys
import tempfile

import numpy as np
from scipy import signal as sps

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import forkline_audio as fa  # noqa: E402

TARGETS = fa.load_targets()


def base_settings(size, **extra):
    s = {"fftSize": size, "mix": 100}
    s.update(extra)
    return s


def band_settings(kind, delays):
    """Per-band values of delays(k) for every band (a ramp; a value the same on every band takes all_KIND)."""
    return {f"band{b}_{kind}": delays(b) for b in range(fa.BANDS)}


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
    s = base_settings(size, all_feedback=fb)
    if synced:
        s.update({"syncL": "on", "syncR": "on"})
    else:
        s.update({"all_delayL": delay_ms, "all_delayR": delay_ms})
    y = r.render(x, fs, fa.set_args(s) + (["--tempo", "120"] if synced else []))
    ex, ey = fa.envelope(x, fs), fa.envelope(y, fs)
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
            worst_second = max(worst_second, fa.db(np.max(rest) / seg[p]))
        level_err = fa.db(seg[p] / peak_in) - (k - 1) * g_db
        if abs(level_err) > abs(worst_level):
            worst_level = level_err
    return worst_t, worst_second, worst_level


BURST_HZ = [125, 250, 500, 1000, 2000, 4000, 8000]


def bursts_case(r, fs, size, delays):
    """Per-octave tone bursts: each echo's energy centroid against the set delay,
    and the limit there (wider where the set delay changes fast from bin to bin)."""
    gap = int(1.5 * fs)
    lead = int(0.1 * fs)
    n = int(0.05 * fs)
    x = np.zeros(lead + gap * len(BURST_HZ) + int(0.5 * fs))
    starts = []
    for i, f in enumerate(BURST_HZ):
        t = np.arange(n) / fs
        burst = 0.5 * np.sin(2 * np.pi * f * t) * np.hanning(n)
        s0 = lead + i * gap
        x[s0:s0 + n] = burst
        starts.append(s0)
    s = base_settings(size)
    s.update(band_settings("delayL", delays))
    s.update(band_settings("delayR", delays))
    y = r.render(x, fs, fa.set_args(s))
    per_band = [delays(k) for k in range(fa.BANDS)]
    target = TARGETS["arrival"]
    errors, limits = [], []
    for f, s0 in zip(BURST_HZ, starts):
        seg_in = x[s0:s0 + n] ** 2
        c_in = s0 + np.sum(np.arange(n) * seg_in) / np.sum(seg_in)
        a, b = s0 + int(0.05 * fs), min(len(y), s0 + gap + int(0.09 * fs))
        e = y[a:b] ** 2
        c_out = a + np.sum(np.arange(len(e)) * e) / np.sum(e)
        expected = fa.band_delay(f, per_band)
        errors.append((c_out - c_in) / fs * 1000 - expected)
        step = abs(fa.band_delay(f + fs / size, per_band) - expected)
        limits.append(target["withinMs"] + target["perDelayStep"] * step)
    return errors, limits


def pink(n, rng):
    x = fa.pink_from_white(rng.standard_normal(n))
    return 0.25 * x / np.std(x)


def octave_levels(x, fs, centres):
    f, p = sps.welch(x, fs, nperseg=8192)
    out = []
    for c in centres:
        m = (f >= c / math.sqrt(2)) & (f < c * math.sqrt(2))
        out.append(10 * math.log10(np.sum(p[m])))
    return out


PINK_CENTRES = [250, 500, 1000, 2000, 4000, 8000]


def pink_case(r, fs, size, delays):
    rng = np.random.default_rng(3)
    x = pink(int(8 * fs), rng)
    s = base_settings(size)
    s.update(band_settings("delayL", delays))
    s.update(band_settings("delayR", delays))
    y = r.render(x, fs, fa.set_args(s))
    skip = int(1.0 * fs)
    li = octave_levels(x[skip:], fs, PINK_CENTRES)
    lo = octave_levels(y[skip:], fs, PINK_CENTRES)
    return [o - i for o, i in zip(lo, li)]


def note_level(x, fs, freq):
    w = sps.windows.blackmanharris(len(x))
    spectrum = np.abs(np.fft.rfft(x * w))
    k = freq * len(x) / fs
    lo, hi = int(k) - 3, int(k) + 4
    return 10 * math.log10(np.sum(spectrum[lo:hi] ** 2))


C_MAJOR_HZ = [261.63, 329.63, 392.00]


def chord_case(r, fs, size, delays):
    """A sustained C major chord: the worst note level change, and the worst
    tremolo (peak-to-peak of a 10 ms RMS) of a steady 1 kHz tone."""
    n = int(5 * fs)
    t = np.arange(n) / fs
    x = sum(0.2 * np.sin(2 * np.pi * f * t) for f in C_MAJOR_HZ)
    tone = 0.5 * np.sin(2 * np.pi * 1000 * t)
    s = base_settings(size)
    s.update(band_settings("delayL", delays))
    s.update(band_settings("delayR", delays))
    stereo = np.stack([x, tone], axis=1)
    # Both channels take the same (linked) delays, so one render measures both signals.
    y = r.render(stereo, fs, fa.set_args(s))
    a, b = int(1.5 * fs), int(4.5 * fs)
    changes = [note_level(y[a:b, 0], fs, f) - note_level(x[a:b], fs, f) for f in C_MAJOR_HZ]
    env = fa.envelope(y[a:b, 1], fs, 10.0)[int(0.02 * fs):-int(0.02 * fs)]
    tremolo = fa.db(np.max(env) / np.min(env))
    return changes, tremolo


# The moving-delay cases: every band at 300 ms, the L and R delay LFOs (or the
# L one alone, linked) swept around it. Amounts are percent of the 2 s range.
MOTION_BASE_MS = 300.0
MOTIONS = (("+-10ms@0.5Hz", 0.5, 0.5), ("+-4ms@0.2Hz", 0.2, 0.2))


def state_args(linked, square):
    """LINK on or off, and a drawn square (+1 for the first half of the cycle,
    -1 after) on the delay LFOs or none: what a saved state holds besides the parameters."""
    args = ["--link", "on" if linked else "off"]
    if square:
        args += ["--shape", "lfoDelayL=square", "--shape", "lfoDelayR=square"]
    return args


def motion_args(size, rate_hz, amount, linked, feedback=0):
    s = base_settings(size, all_delayL=MOTION_BASE_MS, all_delayR=MOTION_BASE_MS)
    if feedback:
        s["all_feedback"] = feedback
    if rate_hz:
        s.update({"lfoDelayL_rate": rate_hz, "lfoDelayL_amount": amount})
        if not linked:
            s.update({"lfoDelayR_rate": rate_hz, "lfoDelayR_amount": amount})
    return fa.set_args(s)


def dip_db(moving, still, fs, a, b, ms=50.0):
    """The deepest dip of a ms-long RMS of moving against the same RMS of still."""
    em, es = fa.envelope(moving, fs, ms)[a:b], fa.envelope(still, fs, ms)[a:b]
    return fa.db(np.min(em / np.maximum(es, 1e-9)))


def folded_dip_db(moving, still, fs, a, b, period_s, ms=50.0):
    """The deepest dip of moving against still, each a ms-long mean power
    averaged over the cycles of an LFO of period_s at the same phase."""
    em, es = fa.envelope(moving, fs, ms)[a:b] ** 2, fa.envelope(still, fs, ms)[a:b] ** 2
    p = int(round(period_s * fs))
    cycles = len(em) // p
    fm = em[:cycles * p].reshape(cycles, p).mean(axis=0)
    fs_ = es[:cycles * p].reshape(cycles, p).mean(axis=0)
    return 10 * math.log10(max(np.min(fm / np.maximum(fs_, 1e-18)), 1e-24))


def note_dip_db(moving, still, fs, a, b):
    """The deepest dip of any one note of the chord: each in a band of +-6 %
    around it (the notes are at least 12 % apart)."""
    worst = 0.0
    for f in fa.CHORD_HZ:
        worst = min(worst, dip_db(fa.bandpass(moving, f * 0.94, f * 1.06, fs), fa.bandpass(still, f * 0.94, f * 1.06, fs),
                                  fs, a, b))
    return worst


def tones(fs, seconds):
    t = np.arange(int(seconds * fs)) / fs
    sine = 0.5 * np.sin(2 * np.pi * 1000 * t)
    return sine, fa.chord(t, 0.12)


def noise_band(x, fs):
    return fa.bandpass(x, 1000, 8000, fs)


def motion_level_case(r, fs, size):
    """Deepest dips against the still delay: the 1 kHz sine and the six-note chord
    (50 ms RMS, each in both channels, the delays linked and not), and the 1-8 kHz
    band of pink noise averaged over the LFO's cycles, for each sweep and for a
    drawn square LFO that jumps between 200 and 400 ms."""
    sine, chord = tones(fs, 5.8)
    lr = np.stack([sine, chord], axis=1)
    rl = lr[:, ::-1].copy()
    a, b = int(0.8 * fs), len(sine) - int(0.05 * fs)
    still = r.render(lr, fs, state_args(False, False) + motion_args(size, 0, 0, False))
    out = {}
    sweeps = [(name, rate, amount, False) for name, rate, amount in MOTIONS] + [("jump 200/400", 0.5, 5.0, True)]
    for name, rate, amount, square in sweeps:
        worst = {"sine": 0.0, "chord": 0.0, "note": 0.0}
        for linked, x, columns in ((False, lr, ("sine", "chord")), (True, rl, ("chord", "sine"))):
            y = r.render(x, fs, state_args(linked, square) + motion_args(size, rate, amount, linked))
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
    still = r.render(noise, fs, motion_args(size, 0, 0, False))
    bands_still = [noise_band(still[:, ch], fs) for ch in (0, 1)]
    for name, rate, amount, square in sweeps:
        y = r.render(noise, fs, state_args(False, square) + motion_args(size, rate, amount, False))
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
    y = r.render(x, fs, motion_args(size, rate, amount, False))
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


FEEDBACK_PASSES = 20


def feedback_motion_case(r, fs, size):
    """A hit through 95 % feedback on the +-10 ms, 0.5 Hz sweep: the largest
    pass-to-pass rise of an echo's energy, and the mean loss per pass beyond a
    time-domain delay's (20 log10 0.95), dB, over 20 passes."""
    name, rate, amount = MOTIONS[0]
    passes = FEEDBACK_PASSES
    lead = int(0.1 * fs)
    n = lead + int((passes + 1.5) * 0.31 * fs)
    x = np.zeros(n)
    h = snare(fs)
    x[lead:lead + len(h)] = h
    y = r.render(x, fs, motion_args(size, rate, amount, False, feedback=95))
    ey = fa.envelope(y, fs, 1.0)
    half = int(0.02 * fs)
    prev = lead + int(np.argmax(fa.envelope(x, fs, 1.0)[lead:lead + len(h)]))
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
    r = fa.Renderer(exe, workdir)
    out = {"fs": fs, "size": size}
    if not motion_only:
        still_cases(r, fs, size, out)
    out["motion"] = motion_level_case(r, fs, size)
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


class Checks:
    """The figures against their targets; every miss named."""

    def __init__(self):
        self.misses = []

    def check(self, ok, what):
        if not ok:
            self.misses.append(what)
        return "" if ok else " **miss**"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def still_section(results, checks):
    rep, arrival, levels = TARGETS["repeats"], TARGETS["arrival"], TARGETS["rampLevels"]
    out = ["## Still delays", "",
           f"Feedback repeats of a hit (the first 20; targets: timing within ±{rep['timingMs']:g} ms, second hit below "
           f"{rep['secondHitDb']:g} dB, level within {rep['levelDb']:g} dB of (k − 1) × 20 log10 g). Worst over the 20 repeats.", ""]
    rows = []
    for res in results:
        for (name, fb), (t, second, level) in res["repeats"].items():
            where = f"{res['fs']} Hz, N {res['size']}, {name}, feedback {fb} %"
            mark = (checks.check(abs(t) <= rep["timingMs"], f"{where}: repeat timing {t:.2f} ms")
                    + checks.check(second < rep["secondHitDb"], f"{where}: second hit {second:.1f} dB")
                    + checks.check(abs(level) <= rep["levelDb"], f"{where}: repeat level {level:.2f} dB"))
            rows.append([str(res["fs"]), str(res["size"]), name, f"{fb}%", f"{t:.2f}", f"{second:.1f}", f"{level:.2f}{mark}"])
    out += [table(["rate", "N", "delay", "fb", "timing ms", "2nd hit dB", "level dB"], rows), ""]

    out += [f"Echo energy centroid minus the set delay per octave, ms (target within ±{arrival['withinMs']:g} ms plus "
            f"{arrival['perDelayStep']:g} × the set delay's step from one bin to the next, the limit in brackets where it is wider "
            "than 2 ms)", ""]
    rows = []
    for res in results:
        for name, (errors, limits) in res["bursts"].items():
            cells = []
            for f, e, limit in zip(BURST_HZ, errors, limits):
                mark = checks.check(abs(e) <= limit, f"{res['fs']} Hz, N {res['size']}, ramp {name}, {f} Hz: arrival {e:.2f} ms")
                cells.append(f"{e:.2f}" + (f" ({limit:.1f})" if limit > 2.0 else "") + mark)
            rows.append([str(res["fs"]), str(res["size"]), name] + cells)
    out += [table(["rate", "N", "ramp"] + [str(f) for f in BURST_HZ], rows), ""]

    out += [f"Levels through the 300+10k ms ramp, output minus input, dB: pink noise per octave (target within "
            f"{levels['pinkOctaveDb']:g} dB, {levels['coarsePinkOctaveDb']:g} dB at N = {levels['coarseFftSize']}), C major chord "
            f"per note (target within {levels['chordNoteDb']:g} dB, {levels['coarseChordNoteDb']:g} dB at N = "
            f"{levels['coarseFftSize']}), and the tremolo of a steady 1 kHz tone (peak-to-peak of a 10 ms RMS)", ""]
    rows = []
    for res in results:
        coarse = res["size"] <= levels["coarseFftSize"]
        pink_limit = levels["coarsePinkOctaveDb" if coarse else "pinkOctaveDb"]
        note_limit = levels["coarseChordNoteDb" if coarse else "chordNoteDb"]
        where = f"{res['fs']} Hz, N {res['size']}"
        changes, tremolo = res["chord"]
        cells = [f"{d:.2f}" + checks.check(abs(d) <= pink_limit, f"{where}: pink octave at {c} Hz {d:.2f} dB")
                 for c, d in zip(PINK_CENTRES, res["pink"])]
        cells += [f"{c:.2f}" + checks.check(abs(c) <= note_limit, f"{where}: chord note at {f} Hz {c:.2f} dB")
                  for f, c in zip(C_MAJOR_HZ, changes)]
        rows.append([str(res["fs"]), str(res["size"])] + cells + [f"{tremolo:.2f}"])
    out += [table(["rate", "N"] + [str(c) for c in PINK_CENTRES] + ["C4", "E4", "G4", "trem"], rows), ""]
    return out


def motion_section(results, checks):
    m = TARGETS["motion"]
    out = ["## Moving delays", "",
           "Every band at 300 ms, deepest dip against the still delay, dB: a 1 kHz sine and a six-note chord (50 ms RMS, "
           "both channels, linked and not) and the 1–8 kHz band of pink noise (averaged over the LFO's cycles); target within "
           f"{m['sweepDipDb']:g} dB for the sweeps, {m['jumpDipDb']:g} dB for the jumps. And the chord's worst single note "
           "(a ±6 % band around each), which a note held in part shows (no target).", ""]
    rows = []
    for res in results:
        for name, dips in res["motion"].items():
            limit = m["jumpDipDb"] if name.startswith("jump") else m["sweepDipDb"]
            cells = [f"{dips[k]:.1f}" + checks.check(dips[k] >= -limit, f"{res['fs']} Hz, N {res['size']}, {name}: {k} dips "
                                                                        f"{dips[k]:.2f} dB")
                     for k in ("sine", "chord", "pink")]
            rows.append([str(res["fs"]), str(res["size"]), name] + cells + [f"{dips['note']:.1f}"])
    out += [table(["rate", "N", "motion", "sine", "chord", "pink", "note"], rows), ""]

    loss_limit = -m["feedbackExtraLossDb"] / (FEEDBACK_PASSES - 1)
    out += [f"Clicks through the ±10 ms, 0.5 Hz sweep: worst echo centroid against the delay in force and widest echo "
            f"(RMS width), ms (targets within {m['clickMs']:g} ms, at most {m['clickWidthMs']:g} ms); and a hit through 95 % "
            f"feedback on the same sweep: largest pass-to-pass rise (target at most {m['feedbackRiseDb']:g} dB) and mean loss "
            f"per pass beyond a time-domain delay's, dB (target above {loss_limit:.3f}: {m['feedbackExtraLossDb']:g} dB over "
            f"the {FEEDBACK_PASSES} passes)", ""]
    rows = []
    for res in results:
        t, w = res["clicks"]
        rise, loss = res["feedback_motion"]
        where = f"{res['fs']} Hz, N {res['size']}"
        rows.append([str(res["fs"]), str(res["size"]),
                     f"{t:.2f}" + checks.check(abs(t) <= m["clickMs"], f"{where}: click {t:.2f} ms off"),
                     f"{w:.2f}" + checks.check(w <= m["clickWidthMs"], f"{where}: click {w:.2f} ms wide"),
                     f"{rise:.2f}" + checks.check(rise <= m["feedbackRiseDb"], f"{where}: feedback rises {rise:.2f} dB in a pass"),
                     f"{loss:.2f}" + checks.check(loss > loss_limit, f"{where}: feedback loses {loss:.3f} dB a pass too many")])
    out += [table(["rate", "N", "click ms", "width ms", "fb rise", "fb loss"], rows), ""]
    return out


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
    checks = Checks()
    page = ["# Listening report", "",
            "Written by `scripts/listening-report.sh` (which runs `scripts/listening-report.py` on the built "
            "`forkline-render`): synthetic signals rendered fully wet at "
            + ", ".join(f"{fs / 1000:g} kHz" for fs in rates) + " and N = " + ", ".join(map(str, sizes))
            + ". The targets come from `tests/data/listening-targets.json`, which the engine tests read too; "
            "a figure that misses its target is marked **miss**.", ""]
    if not args.motion_only:
        page += still_section(results, checks)
    page += motion_section(results, checks)
    page += ["## Misses", ""]
    page += [f"- {miss}" for miss in checks.misses] or ["None: every figure meets its target."]
    print("\n".join(page))
    return 1 if checks.misses else 0


if __name__ == "__main__":
    sys.exit(main())
