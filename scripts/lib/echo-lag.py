"""Checks a recording of a click (channel 0) and what came back (the other
channels): every channel carries the click, delayed by the expected number of
samples within a tolerance, with no sample out of range. The server runs in
synchronous mode, so the delay holds to the sample unless the JACK graph
orders the clients differently.
Usage: echo-lag.py WAV EXPECTED_SAMPLES TOLERANCE_SAMPLES"""
import sys

import numpy as np
import scipy.io.wavfile

path, expected, tolerance = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rate, data = scipy.io.wavfile.read(path)
if data.dtype.kind == "i":
    data = data / float(np.iinfo(data.dtype).max + 1)
assert data.ndim == 2 and data.shape[1] >= 2, f"expected a click and outputs, got shape {data.shape}"
bad = ~np.isfinite(data) | (np.abs(data) > 4.0)
assert not bad.any(), f"{int(bad.sum())} samples are not finite or far out of range"


def onsets(x, level, quiet=2000):
    """Where the signal rises above the level after a stretch of silence."""
    loud = np.flatnonzero(np.abs(x) > level)
    return [int(i) for k, i in enumerate(loud) if k == 0 or i - loud[k - 1] >= quiet]


clicks = onsets(data[:, 0], 0.1)
assert clicks, "the click was not recorded"
for c in range(1, data.shape[1]):
    out = data[:, c]
    peak = float(np.max(np.abs(out)))
    assert peak > 0.1, f"output {c} is silent (peak {peak:.4f})"
    echoes = [i for i in onsets(out, 0.25 * peak) if i > clicks[0]]
    assert echoes, f"output {c}: no echo after the first recorded click"
    click = max(k for k in clicks if k <= echoes[0])
    lag = echoes[0] - click
    # The onset of the echo comes early by up to a few hundred samples: the
    # transform spreads the click's energy over its frame. Where the click as
    # a whole lines up best with the output is the delay a listener hears.
    span = 4096
    x = data[click : click + span, 0]
    y = out[click + lag - span : click + lag + 2 * span]
    best = int(np.argmax(np.correlate(y, x, mode="valid"))) + lag - span
    print(f"output {c}: peak {peak:.3f}, echo begins {lag} samples ({lag / rate * 1000:.2f} ms) after the click "
          f"and lines up best at {best} samples ({best / rate * 1000:.2f} ms); expected {expected} +/- {tolerance}")
    assert abs(best - expected) <= tolerance, f"output {c}: delay {best} is not {expected} +/- {tolerance}"
print(f"{len(data)} frames at {rate} Hz checked")
