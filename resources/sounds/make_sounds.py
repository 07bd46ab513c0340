#!/usr/bin/env python3
"""Synthesises the seven interface sounds of the editor canvas as WAV files with the standard 44-byte
header: 8-bit unsigned mono samples at 22,050 Hz, each a fraction of a second long.

Run from anywhere; writes the files next to this script. Standard library only. The noise is seeded, so
every run writes the same bytes.
"""
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050


def envelope(i, n, attack=0.01, release=0.5):
    t = i / RATE
    a = min(1.0, t / attack) if attack > 0 else 1.0
    r = max(0.0, 1.0 - i / n) ** (1.0 / release) if release > 0 else 1.0
    return a * r


def tone(seconds, freq, freq_end=None, vibrato=0.0, amp=0.6, release=0.5):
    n = int(RATE * seconds)
    out, phase = [], 0.0
    for i in range(n):
        f = freq if freq_end is None else freq + (freq_end - freq) * i / n
        if vibrato:
            f *= 1 + vibrato * math.sin(2 * math.pi * 9 * i / RATE)
        phase += 2 * math.pi * f / RATE
        out.append(amp * envelope(i, n, release=release) * math.sin(phase))
    return out


def noise(seconds, amp=0.5, smooth=0.0, seed=1, release=0.5):
    rnd = random.Random(seed)
    n = int(RATE * seconds)
    out, last = [], 0.0
    for i in range(n):
        last = last * smooth + rnd.uniform(-1, 1) * (1 - smooth)
        out.append(amp * envelope(i, n, release=release) * last * (2 if smooth else 1))
    return out


def clicks(times, seconds, freq=1800, seed=2):
    n = int(RATE * seconds)
    out = [0.0] * n
    for k, t in enumerate(times):
        start = int(t * RATE)
        burst = tone(0.025, freq * (1 + 0.1 * k), amp=0.7, release=0.3)
        for j, v in enumerate(burst):
            if start + j < n:
                out[start + j] += v
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    return [sum(p[i] for p in parts if i < len(p)) for i in range(n)]


def write(name, samples):
    data = bytes(max(0, min(255, round(128 + 127 * max(-1.0, min(1.0, s))))) for s in samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE, 1, 8)
    header += b"data" + struct.pack("<I", len(data))
    assert len(header) == 44
    with open(os.path.join(HERE, name + ".wav"), "wb") as f:
        f.write(header + data)


if __name__ == "__main__":
    write("SND_u8_22K_BESTFIT", mix(tone(0.18, 660, 990, amp=0.45), tone(0.18, 990, 1320, amp=0.2)))
    write("SND_u8_22K_CHANGE", clicks([0.0], 0.06, freq=2400))
    write("SND_u8_22K_EXTRACT", mix(noise(0.3, amp=0.35, smooth=0.85, seed=3), tone(0.3, 300, 1200, amp=0.25)))
    write("SND_u8_22K_LOCK", clicks([0.0, 0.07], 0.12, freq=1500))
    write("SND_u8_22K_ROTATE", clicks([0.0, 0.04, 0.08, 0.12], 0.16, freq=2000))
    write("SND_u8_22K_SPRING", tone(0.35, 220, 440, vibrato=0.25, amp=0.6, release=0.7))
    write("SND_u8_22K_TRASH", mix(noise(0.28, amp=0.5, smooth=0.6, seed=7, release=0.4), clicks([0.02, 0.11, 0.19], 0.28, freq=900)))
