#!/usr/bin/python3
"""The Windows build renders a test signal as the Linux build does: the same
engine, compiled by another compiler and run on FFTW's SIMD codelets and the
engine's vector loops as chosen on Windows, agrees sample by sample within 1e-5,
plainly and with each of Spray, Shift, Freeze, Duck, Ping-Pong and Zero Latency on.
Usage: render-agreement.py LINUX-RENDER WINE-RUNNER WINDOWS-RENDER WORK-DIR"""
import math
import os
import struct
import subprocess
import sys

linux_render, runner, windows_render, work = sys.argv[1:5]
os.makedirs(work, exist_ok=True)
RATE, FRAMES = 48000, 48000


def write_float_wav(path, channels):
    data = b"".join(struct.pack("<%df" % len(channels), *frame) for frame in zip(*channels))
    fmt = struct.pack("<HHIIHH", 3, len(channels), RATE, RATE * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path):
    with open(path, "rb") as f:
        raw = f.read()
    pos, channels, samples = 12, 0, None
    while pos + 8 <= len(raw):
        tag, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            kind, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if (kind, bits) not in ((3, 32), (0xFFFE, 32)):
                sys.exit("%s is not 32-bit float (format %d, %d bits)" % (path, kind, bits))
        elif tag == b"data":
            samples = struct.unpack("<%df" % (len(body) // 4), body)
        pos += 8 + size + (size & 1)
    return [samples[c::channels] for c in range(channels)]


# A chirp in the left channel and decaying clicks in the right: every band and
# the feedback path carry signal.
left = [0.4 * math.sin(2 * math.pi * (40 + 9000 * i / FRAMES) * i / RATE) for i in range(FRAMES)]
right = [0.8 * math.exp(-(i % 4800) / 300.0) * (1 if (i // 4800) % 2 else -1) if i % 4800 < 2000 else 0.0
         for i in range(FRAMES)]
source = os.path.join(work, "signal.wav")
write_float_wav(source, [left, right])

base = ["--set", "mix=60", "--set", "band3_delayL=400", "--set", "band5_delayR=130",
        "--set", "band3_feedback=80", "--set", "fftSize=1024", "--tail"]
# The controls of the PLAY page too: the spray pattern is an integer hash, the
# same on both; Shift, Freeze, Duck, Ping-Pong and Zero Latency each on.
cases = {
    "plain": [],
    "spray": ["--set", "spray=400"],
    "shift": ["--set", "shift=5", "--set", "all_feedback=60"],
    "freeze": ["--set", "freeze=on", "--set", "freezeMode=Onsets"],
    "duck": ["--set", "duck=100"],
    "ping-pong": ["--set", "pingPong=on", "--set", "all_feedback=60"],
    "zero latency": ["--set", "zeroLatency=on"],
}
failures = []
for case, extra in cases.items():
    outputs = {}
    for name, command in (("Linux", [linux_render]), ("Windows", [runner, windows_render])):
        out = os.path.join(work, "render-%s.wav" % name.lower())
        if os.path.exists(out):
            os.remove(out)
        done = subprocess.run(command + [source, out] + base + extra, capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            sys.exit("%s: %s render failed (%d): %s" % (case, name, done.returncode, done.stderr.strip()))
        outputs[name] = read_float_wav(out)

    lin, win = outputs["Linux"], outputs["Windows"]
    if len(lin) != len(win) or any(len(a) != len(b) for a, b in zip(lin, win)):
        failures.append("%s: the renders differ in shape: %s against %s" % (case, [len(c) for c in lin], [len(c) for c in win]))
        continue
    peak = max(abs(x) for c in lin for x in c)
    worst = max(abs(a - b) for ca, cb in zip(lin, win) for a, b in zip(ca, cb))
    print("%s: renders of %d frames, peak %.4f, largest difference %.3g" % (case, len(lin[0]), peak, worst))
    if peak < 0.01:
        failures.append("%s: the render is silent: the comparison would prove nothing" % case)
    elif worst > 1e-5:
        failures.append("%s: the Windows render differs from the Linux one by %.3g (allowed 1e-5)" % (case, worst))
if failures:
    sys.exit("\n".join(failures))
