"""What the project's Python scripts share: running forkline-render on arrays,
the test signals, levels and envelopes, the band layout the engine uses, and
the listening targets that the engine tests read too.

Import it from a script in scripts/ with
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
    import forkline_audio as fa
"""
import json
import math
import os
import subprocess
import wave

import numpy as np
from scipy import signal as sps
from scipy.io import wavfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The numbers the sound is held to: tests/engine/MotionTests.cpp and
# EchoPlacementTests.cpp read the same file.
TARGETS_PATH = os.path.join(ROOT, "tests", "data", "listening-targets.json")

# Ten octave bands, the lowest centred at 31.25 Hz (engine/ProductRules.h).
BANDS = 10
BAND0_HZ = 31.25
# The six-note chord of the motion checks, the preset check and the pictures: C3 G3 C4 E4 G4 C5.
CHORD_HZ = (130.81, 196.00, 261.63, 329.63, 392.00, 523.25)


def load_targets(path=TARGETS_PATH):
    with open(path) as f:
        return json.load(f)


def db(x):
    """An amplitude ratio in dB, floored at -240 dB."""
    return 20 * math.log10(max(x, 1e-12))


def envelope(x, fs, ms=1.0):
    """RMS over a sliding window of ms milliseconds, centred."""
    n = max(1, int(fs * ms / 1000))
    return np.sqrt(np.convolve(x.astype(np.float64) ** 2, np.ones(n) / n, mode="same"))


def pink_from_white(white):
    """White noise (samples along the first axis) shaped to fall by 3 dB an octave, no DC; not normalised."""
    n = white.shape[0]
    spectrum = np.fft.rfft(white, axis=0)
    k = np.arange(spectrum.shape[0]).reshape((-1,) + (1,) * (white.ndim - 1))
    spectrum[1:] /= np.sqrt(k[1:])
    spectrum[0] = 0
    return np.fft.irfft(spectrum, n, axis=0)


def chord(t, amplitude, freqs=CHORD_HZ):
    """The notes at times t (s), each at amplitude, note k starting at phase k."""
    return sum(amplitude * np.sin(2 * np.pi * f * t + k) for k, f in enumerate(freqs))


def bandpass(x, lo, hi, fs, order=4):
    """x through a Butterworth band-pass, forwards and backwards (no phase shift)."""
    sos = sps.butter(order, [lo, hi], btype="bandpass", fs=fs, output="sos")
    return sps.sosfiltfilt(sos, x)


def band_delay(freq, delays):
    """The delay a bin at freq takes from per-band delays: on ten octave bands,
    interpolated between the two bands either side, as the engine's band map
    does (forkline-render applies delays, it does not tell them per bin)."""
    x = math.log2(freq / BAND0_HZ) / (9.0 / (BANDS - 1))
    x = min(max(x, 0.0), BANDS - 1)
    k = min(BANDS - 2, int(math.floor(x)))
    t = x - k
    return (1 - t) * delays[k] + t * delays[k + 1]


def set_args(settings):
    """{"mix": 100, "all_delayL": 300} as forkline-render's --set options, in order."""
    args = []
    for key, value in settings.items():
        args += ["--set", f"{key}={value}"]
    return args


class Renderer:
    """forkline-render on files or on arrays (float32 WAV in, float64 array out)."""

    def __init__(self, exe, workdir=None):
        self.exe = exe
        self.workdir = workdir
        self.count = 0

    def render_file(self, args, src, dst):
        """Renders src into dst with the options; returns dst's samples. A failed render raises."""
        r = subprocess.run([self.exe, *args, src, dst], capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("forkline-render failed: " + r.stderr.strip())
        return wavfile.read(dst)[1].astype(np.float64)

    def render(self, x, fs, args):
        """x (samples, or samples x channels) through the renderer with the options."""
        self.count += 1
        tag = f"{os.getpid()}-{self.count}"
        src = os.path.join(self.workdir, f"in-{tag}.wav")
        dst = os.path.join(self.workdir, f"out-{tag}.wav")
        wavfile.write(src, fs, x.astype(np.float32))
        try:
            return self.render_file(args, src, dst)
        finally:
            for path in (src, dst):
                if os.path.exists(path):
                    os.remove(path)


def write_wav16(path, rate, x):
    """A mono 16-bit WAV of x, clipped to [-1, 1]."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes((np.clip(x, -1, 1) * 32767).astype("<i2").tobytes())


def read_wav16_mono(path):
    """A 16-bit WAV as its rate and the mean of its channels."""
    with wave.open(path) as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    if width != 2:
        raise SystemExit(f"{path}: expected 16-bit samples, found {8 * width}-bit")
    samples = np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768.0
    return rate, samples.reshape(-1, channels).mean(axis=1)
