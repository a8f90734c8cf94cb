#!/usr/bin/python3
"""Renders synthetic test signals through forkline-render and reports, as a
markdown page, what a careful listener would measure: feedback repeat timing,
flams and levels, echo arrival per octave when band delays differ, pink-noise
and chord levels through a delay ramp, a steady tone's tremolo, and what a
moving delay does: level dips of a sine, a chord and pink noise against the
still delay, delays that jump, clicks and feedback repeats while the delay moves;
and the PLAY page: a held chord's level, steadiness and release, the pitch of
shifted passes, the spread of a sprayed click, Zero Latency's timing, the depth,
release and selectivity of the ducking, and Ping-Pong's sides.

Every figure with a target is checked against tests/data/listening-targets.json
(the engine tests read the same file); the page ends with the misses, and the
exit status is 1 when there is one.

Usage: listening-report.py RENDERER [--rates 44100,48000] [--sizes 512,1024,2048,4096] [--jobs N] [--motion-only | --play-only]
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


# The PLAY page's controls, each with the delays still: every band at
# PLAY_DELAY_MS and no feedback unless the case needs it.
PLAY_DELAY_MS = 300.0


def play_args(size, **extra):
    return fa.set_args(base_settings(size, all_delayL=PLAY_DELAY_MS, all_delayR=PLAY_DELAY_MS, **extra))


def at(seconds, setting):
    return ["--at", f"{seconds:g}", setting]


def rms(x):
    return math.sqrt(float(np.mean(np.asarray(x, dtype=np.float64) ** 2)) + 1e-30)


def peak_hz(x, fs):
    """The strongest frequency of x, interpolated between bins of a padded FFT."""
    w = np.hanning(len(x))
    spectrum = np.abs(np.fft.rfft(x * w, 1 << 18))
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * fs / (1 << 18)


def faded_tone(freq, amplitude, seconds, fs):
    t = np.arange(int(seconds * fs)) / fs
    ramp = np.minimum(1.0, np.minimum(t, t[::-1]) / 0.005)
    return amplitude * np.sin(2 * np.pi * freq * t) * ramp


FREEZE_ON_S, FREEZE_OFF_S, FREEZE_FADE_MS = 1.0, 4.0, 250.0


def freeze_case(r, fs, size):
    """The six-note chord on the left and a 1 kHz sine on the right for 2 s,
    held from 1 s (Hold) and let go at 4 s: the held level against the live
    echo, the sine's ripple (5 ms RMS, peak to peak) and pitch drift (0.25 s
    windows), and the release: how long after the let-go reaches the output
    (its time plus the delay) the sine falls 6 dB and 60 dB below the held level."""
    n = int(6.0 * fs)
    x = np.zeros((n, 2))
    live = int(2.0 * fs)
    t = np.arange(live) / fs
    ramp = np.minimum(1.0, np.minimum(t, t[::-1]) / 0.02)
    x[:live, 0] = fa.chord(t, 0.12) * ramp
    x[:live, 1] = 0.3 * np.sin(2 * np.pi * 1000 * t) * ramp
    args = play_args(size, freezeFade=FREEZE_FADE_MS) + at(FREEZE_ON_S, "freeze=on") + at(FREEZE_OFF_S, "freeze=off")
    y = r.render(x, fs, args)
    d = PLAY_DELAY_MS / 1000
    ref = slice(int((d + 0.2) * fs), int((FREEZE_ON_S + d - 0.05) * fs))
    held = slice(int((live / fs + d + 0.2) * fs), int((FREEZE_OFF_S + d - 0.05) * fs))
    levels = [fa.db(rms(y[held, ch]) / rms(y[ref, ch])) for ch in (0, 1)]
    env = fa.envelope(y[:, 1], fs, 5.0)
    ripple = fa.db(np.max(env[held]) / np.min(env[held]))
    win = int(0.25 * fs)
    pitches = [peak_hz(y[a:a + win, 1], fs) for a in range(held.start, held.stop - win, win)]
    drift = 1200 * math.log2(max(pitches) / min(pitches))
    level = rms(y[held, 1])
    letgo = int((FREEZE_OFF_S + d) * fs)
    after = env[letgo:] / level
    half = np.argmax(after < 10 ** (-6 / 20)) / fs * 1000
    gone = np.argmax(after < 10 ** (-60 / 20)) / fs * 1000
    return {"levels": levels, "ripple": ripple, "drift": drift, "half": half, "gone": gone}


SHIFT_ST, SHIFT_FEEDBACK = 5.0, 50


def shift_case(r, fs, size):
    """A 100 ms burst at 1 kHz through Shift +5 st and 50 % feedback: each of
    the first four passes' pitch and its level against the pass before, dB."""
    lead, dur = 0.1, 0.1
    d = PLAY_DELAY_MS / 1000
    x = np.zeros(int((lead + 4.6 * d) * fs))
    n = int(dur * fs)
    x[int(lead * fs):int(lead * fs) + n] = 0.5 * np.sin(2 * np.pi * 1000 * np.arange(n) / fs) * np.hanning(n)
    y = r.render(x, fs, play_args(size, shift=SHIFT_ST, all_feedback=SHIFT_FEEDBACK))
    pitches, energies = [], []
    for k in range(1, 5):
        c = lead + dur / 2 + k * d
        seg = y[int((c - 0.12) * fs):int((c + 0.12) * fs)]
        pitches.append(peak_hz(seg, fs))
        energies.append(float(np.sum(seg ** 2)))
    steps = [10 * math.log10(energies[k + 1] / energies[k]) for k in range(3)]
    return {"pitches": pitches, "steps": steps}


SPRAY_MS = 400.0


def spray_case(r, fs, size):
    """A click through every band at 300 ms with Spray 400 ms: the share of the
    echo's energy from 300 to 700 ms after it, and the most any 20 ms holds."""
    lead = int(0.1 * fs)
    x = np.zeros(lead + int(1.4 * fs))
    x[lead] = 0.9
    y = r.render(x, fs, play_args(size, spray=SPRAY_MS))
    e = y[lead:] ** 2
    total = float(np.sum(e))
    d = PLAY_DELAY_MS / 1000
    inside = float(np.sum(e[int(d * fs):int((d + SPRAY_MS / 1000) * fs)])) / total
    c = np.concatenate([[0.0], np.cumsum(e)])
    w = int(0.02 * fs)
    window = float(np.max(c[w:] - c[:-w])) / total
    return {"inside": inside, "window": window}


def zero_latency_case(r, fs, size):
    """A click at mix 50 % with Zero Latency on: where the dry click leaves
    (samples from where it came in), what else the first 200 ms hold against it
    (dB), the echoes of 300 ms and 50 % feedback against 300, 600 and 900 ms,
    and the echo of a 5 ms delay, which is held at one FFT length, against it (ms)."""
    lead = int(0.1 * fs)
    x = np.zeros(lead + int(1.2 * fs))
    x[lead] = 0.5
    y = r.render(x, fs, play_args(size, zeroLatency="on", mix=50, all_feedback=50))
    first = np.abs(y[:lead + int(0.2 * fs)])
    offset = int(np.argmax(first)) - lead
    rest = np.delete(first, lead + offset)
    residue = fa.db(np.max(rest) / first[lead + offset])
    echoes = []
    for k in (1, 2, 3):
        a = lead + int((k * PLAY_DELAY_MS - 50) / 1000 * fs)
        e = y[a:a + int(0.1 * fs)] ** 2
        echoes.append((a + np.sum(np.arange(len(e)) * e) / np.sum(e) - lead) / fs * 1000 - k * PLAY_DELAY_MS)
    held = r.render(x, fs, fa.set_args(base_settings(size, zeroLatency="on", all_delayL=5, all_delayR=5)))
    e = held[lead + 1:lead + int(0.2 * fs)] ** 2
    held_ms = (1 + np.sum(np.arange(len(e)) * e) / np.sum(e)) / fs * 1000 - size / fs * 1000
    return {"offset": offset, "residue": residue, "echoes": echoes, "held": held_ms}


DUCK_RELEASE_MS, DUCK_DELAY_MS = 250.0, 1000.0


def duck_case(r, fs, size):
    """Duck 100 %: a steady 1 kHz tone for 3 s under echoes 1 s late, against
    Duck 0: how far its echoes fall while it plays, and how far they still are
    0.55 s after it stops (Duck Release 250 ms, 20 ms RMS); and a 100 Hz tone
    with 8 kHz clicks every 0.5 s (300 ms delays): how far the tone's echoes
    fall and how far the clicks' echoes move (their octaves' levels)."""
    tone = np.zeros(int(4.5 * fs))
    tone[:int(3 * fs)] = faded_tone(1000, 0.3, 3.0, fs)
    delays = {"all_delayL": DUCK_DELAY_MS, "all_delayR": DUCK_DELAY_MS, "duckRelease": DUCK_RELEASE_MS}
    ducked = r.render(tone, fs, fa.set_args(base_settings(size, duck=100, **delays)))
    plain = r.render(tone, fs, fa.set_args(base_settings(size, duck=0, **delays)))
    during = slice(int(1.5 * fs), int(2.9 * fs))
    depth = fa.db(rms(plain[during]) / rms(ducked[during]))
    w = int(0.01 * fs)
    c = int(3.55 * fs)
    release = fa.db(rms(ducked[c - w:c + w]) / rms(plain[c - w:c + w]))

    n = int(3.5 * fs)
    mixed = np.zeros(n)
    mixed[:int(3 * fs)] = faded_tone(100, 0.3, 3.0, fs)
    m = int(0.01 * fs)
    for start in range(int(0.25 * fs), int(3 * fs), int(0.5 * fs)):
        mixed[start:start + m] += 0.3 * np.sin(2 * np.pi * 8000 * np.arange(m) / fs) * np.hanning(m)
    ducked = r.render(mixed, fs, play_args(size, duck=100, duckRelease=DUCK_RELEASE_MS))
    plain = r.render(mixed, fs, play_args(size, duck=0, duckRelease=DUCK_RELEASE_MS))
    during = slice(int(1.0 * fs), int(2.9 * fs))
    low = fa.db(rms(fa.bandpass(plain, 70, 140, fs)[during]) / rms(fa.bandpass(ducked, 70, 140, fs)[during]))
    high = fa.db(rms(fa.bandpass(ducked, 5600, 11300, fs)[during]) / rms(fa.bandpass(plain, 5600, 11300, fs)[during]))
    return {"depth": depth, "release": release, "low": low, "high": high}


def ping_pong_case(r, fs, size):
    """A click on the left through Ping-Pong with 50 % feedback: each of the
    first four echoes' peak on the side it should be on (L, R, L, R) against the other, dB."""
    lead = int(0.1 * fs)
    x = np.zeros((lead + int(1.5 * fs), 2))
    x[lead, 0] = 0.5
    y = r.render(x, fs, play_args(size, pingPong="on", all_feedback=50))
    sides = []
    w = int(0.03 * fs)
    for k in range(1, 5):
        c = lead + int(k * PLAY_DELAY_MS / 1000 * fs)
        own, other = (0, 1) if k % 2 else (1, 0)
        seg = np.abs(y[c - w:c + w])
        sides.append(fa.db(np.max(seg[:, own]) / max(np.max(seg[:, other]), 1e-12)))
    return sides


def play_cases(r, fs, size, out):
    out["freeze"] = freeze_case(r, fs, size)
    out["shift"] = shift_case(r, fs, size)
    out["spray"] = spray_case(r, fs, size)
    out["zero_latency"] = zero_latency_case(r, fs, size)
    out["duck"] = duck_case(r, fs, size)
    out["ping_pong"] = ping_pong_case(r, fs, size)


RAMP_A = ("300+10k", lambda k: 300 + 10 * k)
RAMP_B = ("100(k+1)", lambda k: 100 * (k + 1))


def run_config(exe, workdir, fs, size, motion_only=False, play_only=False):
    r = fa.Renderer(exe, workdir)
    out = {"fs": fs, "size": size}
    if not motion_only:
        play_cases(r, fs, size, out)
    if play_only:
        return out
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


def side_db(v):
    return f"{v:.1f}" if v < 120 else "> 120"


def config_rows(results, cells):
    """A row for each rate and FFT size: the two, then cells(result, where) (where names the row in a miss)."""
    return [[str(res["fs"]), str(res["size"])] + cells(res, f"{res['fs']} Hz, N {res['size']}") for res in results]


def play_section(results, checks):
    fz, sh, sp, zl, dk, pp = (TARGETS[k] for k in ("freeze", "shift", "spray", "zeroLatency", "duck", "pingPong"))
    out = ["## The PLAY page", "",
           f"Every band at {PLAY_DELAY_MS:g} ms unless named. **Freeze**: the six-note chord (left) and a 1 kHz sine (right) "
           f"for 2 s, FREEZE (Hold, FADE {FREEZE_FADE_MS:g} ms) on at {FREEZE_ON_S:g} s and off at {FREEZE_OFF_S:g} s: the held "
           f"level against the live echo, dB (target within {fz['levelDb']:g} dB), the held sine's ripple (5 ms RMS, peak to peak, "
           f"target at most {fz['rippleDb']:g} dB) and pitch drift over 0.25 s windows (target at most {fz['driftCents']:g} cents), "
           f"and how long after the let-go reaches the output the sine is 6 dB and 60 dB down, ms (the 60 dB target: "
           f"{FREEZE_FADE_MS:g} ms ± {fz['releaseSlackFftLengths']:g} FFT length).", ""]

    def freeze_cells(res, where):
        f = res["freeze"]
        slack = fz["releaseSlackFftLengths"] * res["size"] / res["fs"] * 1000
        cells = [f"{v:.2f}" + checks.check(abs(v) <= fz["levelDb"], f"{where}, freeze: held level {v:.2f} dB ({side})")
                 for v, side in zip(f["levels"], ("chord", "sine"))]
        return cells + [
            f"{f['ripple']:.2f}" + checks.check(f["ripple"] <= fz["rippleDb"], f"{where}, freeze: ripple {f['ripple']:.2f} dB"),
            f"{f['drift']:.2f}" + checks.check(f["drift"] <= fz["driftCents"], f"{where}, freeze: pitch drift {f['drift']:.2f} cents"),
            f"{f['half']:.0f}",
            f"{f['gone']:.0f}" + checks.check(abs(f["gone"] - FREEZE_FADE_MS) <= slack,
                                               f"{where}, freeze: 60 dB down {f['gone']:.0f} ms after the let-go")]

    out += [table(["rate", "N", "chord dB", "sine dB", "ripple dB", "drift cents", "−6 dB ms", "−60 dB ms"],
                  config_rows(results, freeze_cells)), ""]

    expected = [1000 * 2 ** (SHIFT_ST * k / 12) for k in range(1, 5)]
    step = 20 * math.log10(SHIFT_FEEDBACK / 100)
    out += [f"**Shift**: a 100 ms burst at 1 kHz through SHIFT +{SHIFT_ST:g} st and {SHIFT_FEEDBACK} % feedback: the first "
            "four passes' pitch, Hz (" + ", ".join(f"{e:.0f}" for e in expected) + f" within {sh['pitchPercent']:g} %), and each "
            f"pass's energy against the pass before, dB ({step:.1f} within {sh['passLevelDb']:g} dB).", ""]

    def shift_cells(res, where):
        s = res["shift"]
        cells = [f"{p:.0f}" + checks.check(abs(p / e - 1) * 100 <= sh["pitchPercent"], f"{where}, shift: pass {k + 1} at {p:.1f} Hz")
                 for k, (p, e) in enumerate(zip(s["pitches"], expected))]
        return cells + [f"{v:.2f}" + checks.check(abs(v - step) <= sh["passLevelDb"], f"{where}, shift: pass {k + 2} {v:.2f} dB "
                                                                                      "on the one before")
                        for k, v in enumerate(s["steps"])]

    out += [table(["rate", "N", "pass 1 Hz", "pass 2", "pass 3", "pass 4", "2/1 dB", "3/2 dB", "4/3 dB"],
                  config_rows(results, shift_cells)), ""]

    out += [f"**Spray** {SPRAY_MS:g} ms and **Zero Latency**: a click's echo, the share of its energy from {PLAY_DELAY_MS:g} to "
            f"{PLAY_DELAY_MS + SPRAY_MS:g} ms (target at least {sp['insideShare']:g}) and the most any 20 ms holds (at most "
            f"{sp['windowShare']:g}); with ZERO LATENCY at mix 50 % and 50 % feedback, where the dry click leaves, samples "
            f"(target {zl['drySamples']}), all else in the first 200 ms against it, dB, the echoes against 300, 600 and 900 ms "
            f"(within {zl['echoMs']:g} ms), and a 5 ms delay's echo against one FFT length (within {zl['heldMs']:g} ms).", ""]

    def scalar_cells(columns):
        """Cells of (figure, format or function to text, test or None, what a miss says) columns, each figure taken from a result."""
        def cells(res, where):
            out = []
            for figure, form, ok, what in columns:
                v = figure(res)
                text = form(v) if callable(form) else form.format(v)
                out.append(text + ("" if ok is None else checks.check(ok(v), f"{where}: {what} {v:.2f}")))
            return out
        return cells

    spray_and_latency = scalar_cells(
        [(lambda res: res["spray"]["inside"], "{:.3f}", lambda v: v >= sp["insideShare"], "spray's share inside"),
         (lambda res: res["spray"]["window"], "{:.3f}", lambda v: v <= sp["windowShare"], "spray's share in 20 ms"),
         (lambda res: res["zero_latency"]["offset"], "{}", lambda v: v == zl["drySamples"], "dry click late by samples"),
         (lambda res: res["zero_latency"]["residue"], "{:.0f}", None, "")]
        + [(lambda res, k=k: res["zero_latency"]["echoes"][k], "{:.2f}", lambda v: abs(v) <= zl["echoMs"],
            f"zero-latency echo {k + 1} off by ms") for k in range(3)]
        + [(lambda res: res["zero_latency"]["held"], "{:.2f}", lambda v: abs(v) <= zl["heldMs"], "held echo off by ms")])

    out += [table(["rate", "N", "spray inside", "spray 20 ms", "dry samples", "rest dB", "300 ms", "600 ms", "900 ms", "held ms"],
                  config_rows(results, spray_and_latency)), ""]

    out += [f"**Duck** 100 % against 0 %, dB: a steady 1 kHz tone's echoes ({DUCK_DELAY_MS:g} ms) while it plays (target at "
            f"least {dk['depthDb']:g} dB lower) and 0.55 s after it stops (DUCK RELEASE {DUCK_RELEASE_MS:g} ms, within "
            f"{dk['releaseDb']:g} dB); a 100 Hz tone with 8 kHz clicks: the tone's echoes (at least {dk['selectiveDepthDb']:g} dB "
            f"lower) and the clicks' (within {dk['otherBandDb']:g} dB). **Ping-Pong**: a click on the left, each of its first "
            f"four echoes on its own side (L, R, L, R) against the other, dB (at least {pp['sideDb']:g}).", ""]

    duck_and_ping_pong = scalar_cells(
        [(lambda res: res["duck"]["depth"], "{:.1f}", lambda v: v >= dk["depthDb"], "duck depth dB"),
         (lambda res: res["duck"]["release"], "{:.2f}", lambda v: abs(v) <= dk["releaseDb"], "duck release dB"),
         (lambda res: res["duck"]["low"], "{:.1f}", lambda v: v >= dk["selectiveDepthDb"], "100 Hz echoes duck dB"),
         (lambda res: res["duck"]["high"], "{:.2f}", lambda v: abs(v) <= dk["otherBandDb"], "8 kHz echoes move dB")]
        + [(lambda res, k=k: res["ping_pong"][k], side_db, lambda v: v >= pp["sideDb"], f"ping-pong echo {k + 1} on its side dB")
           for k in range(4)])

    out += [table(["rate", "N", "depth", "release", "100 Hz", "8 kHz", "L", "R", "L", "R"],
                  config_rows(results, duck_and_ping_pong)), ""]
    return out

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("renderer")
    ap.add_argument("--rates", default="44100,48000")
    ap.add_argument("--sizes", default="512,1024,2048,4096")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--motion-only", action="store_true", help="only the moving-delay cases")
    ap.add_argument("--play-only", action="store_true", help="only the PLAY page's cases")
    args = ap.parse_args()
    rates = [int(v) for v in args.rates.split(",")]
    sizes = [int(v) for v in args.sizes.split(",")]
    configs = [(fs, n) for fs in rates for n in sizes]
    with tempfile.TemporaryDirectory() as workdir:
        with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
            results = list(pool.map(run_config, [args.renderer] * len(configs), [workdir] * len(configs),
                                    [c[0] for c in configs], [c[1] for c in configs],
                                    [args.motion_only] * len(configs), [args.play_only] * len(configs)))
    checks = Checks()
    page = ["# Listening report", "",
            "Written by `scripts/listening-report.sh` (which runs `scripts/listening-report.py` on the built "
            "`forkline-render`): synthetic signals rendered fully wet at "
            + ", ".join(f"{fs / 1000:g} kHz" for fs in rates) + " and N = " + ", ".join(map(str, sizes))
            + ". The targets come from `tests/data/listening-targets.json`, which the engine tests read too; "
            "a figure that misses its target is marked **miss**.", ""]
    if not args.motion_only and not args.play_only:
        page += still_section(results, checks)
    if not args.play_only:
        page += motion_section(results, checks)
    if not args.motion_only:
        page += play_section(results, checks)
    page += ["## Misses", ""]
    page += [f"- {miss}" for miss in checks.misses] or ["None: every figure meets its target."]
    print("\n".join(page))
    return 1 if checks.misses else 0


if __name__ == "__main__":
    sys.exit(main())
