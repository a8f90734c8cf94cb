"""Draws the spectrograms of two audio files one above the other, on a shared
time axis and an octave (logarithmic) frequency axis, as one PNG.

Usage: spectrogram.py BEFORE.wav AFTER.wav OUT.png BEFORE_TITLE AFTER_TITLE
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import forkline_audio as fa  # noqa: E402


def spectrogram(samples, rate, size=2048, hop=128):
    window = np.hanning(size)
    padded = np.concatenate([np.zeros(size // 2), samples, np.zeros(size)])
    frames = np.lib.stride_tricks.sliding_window_view(padded, size)[::hop]
    power = np.abs(np.fft.rfft(frames * window, axis=1)) ** 2
    db = 10.0 * np.log10(power + 1e-12)
    times = np.arange(len(frames)) * hop / rate
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    return times, freqs, db


def main():
    before_path, after_path, out_path, before_title, after_title = sys.argv[1:6]
    rate_a, before = fa.read_wav16_mono(before_path)
    rate_b, after = fa.read_wav16_mono(after_path)
    if rate_a != rate_b:
        sys.exit("the two files have different sample rates")
    length = max(len(before), len(after))
    before = np.pad(before, (0, length - len(before)))
    after = np.pad(after, (0, length - len(after)))

    ink, ground = "#1A1A1A", "#F4EFF7"
    fig, axes = plt.subplots(2, 1, figsize=(10, 6.4), sharex=True, facecolor=ground)
    results = [spectrogram(x, rate_a) for x in (before, after)]
    top = max(db.max() for _, _, db in results)
    for ax, (times, freqs, db), title in zip(axes, results, (before_title, after_title)):
        keep = freqs >= 20.0
        ax.pcolormesh(times, freqs[keep], db[:, keep].T, shading="auto", cmap="magma", vmin=top - 70.0, vmax=top)
        ax.set_yscale("log")
        ax.set_ylim(20.0, rate_a / 2.0)
        ax.set_yticks([fa.BAND0_HZ * 2**k for k in range(fa.BANDS)])
        ax.set_yticklabels(["31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"])
        ax.set_ylabel("Hz", color=ink)
        ax.set_title(title, color=ink, fontsize=10, loc="left")
        ax.tick_params(colors=ink, labelsize=8)
    axes[1].set_xlabel("seconds", color=ink)
    fig.tight_layout()
    fig.savefig(out_path, dpi=100, facecolor=ground, metadata={"Software": None})


if __name__ == "__main__":
    main()
