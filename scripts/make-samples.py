#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Synthesises the sample sounds shipped in resources/Samples/: short, quiet,
pleasant WAV files of our own making (16-bit PCM, 22050 Hz, mono). Standard
library only and deterministic, so a rerun reproduces the committed files
byte for byte.

    python3 scripts/make-samples.py [samples-dir]
"""
import math
import os
import struct
import sys
import wave

RATE = 22050
PEAK = 0.6  # about -4.4 dBFS: loud enough to hear, with room for the volume slider


def note(name):
    """Frequency of a note such as "A4" or "C#5" in equal temperament."""
    steps = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = steps[name[0]] + (1 if "#" in name else 0) + 12 * (int(name[-1]) - 4)
    return 440.0 * 2 ** (semis / 12)


def blank(seconds):
    return [0.0] * int(seconds * RATE)


def add_partials(buf, start, freq, partials, length=None):
    """Adds decaying sine partials (ratio, amplitude, decay time in s) from
    start seconds on."""
    first = int(start * RATE)
    last = len(buf) if length is None else min(len(buf), first + int(length * RATE))
    for ratio, amp, decay in partials:
        w = 2 * math.pi * freq * ratio / RATE
        for i in range(first, last):
            t = (i - first) / RATE
            buf[i] += amp * math.exp(-t / decay) * math.sin(w * (i - first))


def soft_chime():
    buf = blank(1.8)
    for start, name in ((0.0, "E6"), (0.18, "B5"), (0.36, "G#5")):
        add_partials(buf, start, note(name), [(1.0, 1.0, 0.55), (2.76, 0.25, 0.18), (5.40, 0.08, 0.07)])
    return buf


def marimba_arpeggio():
    buf = blank(1.6)
    for k, name in enumerate(("C5", "E5", "G5", "C6", "G5", "E5")):
        # A marimba bar sounds its fundamental and a partial near four times
        # it, which dies away much faster and gives the wooden knock.
        add_partials(buf, 0.17 * k, note(name), [(1.0, 0.9, 0.22), (3.93, 0.25, 0.03), (9.2, 0.05, 0.01)])
    return buf


def bell():
    buf = blank(2.0)
    f = note("A4") * 0.75
    # Inharmonic partials of a struck bell, the higher ones fading first.
    partials = [(0.56, 0.9, 1.4), (0.92, 0.6, 1.0), (1.19, 0.8, 0.7), (1.71, 0.6, 0.45), (2.0, 0.5, 0.4),
                (2.74, 0.4, 0.3), (3.0, 0.35, 0.25), (3.76, 0.25, 0.2), (4.07, 0.2, 0.15)]
    add_partials(buf, 0.0, f, partials)
    return buf


def plucked_string():
    """Karplus-Strong: a burst of noise circulating in a delay line that
    averages neighbours, which is how a plucked string loses its highs."""
    buf = blank(1.7)
    seed = 12345

    def noise():
        nonlocal seed
        seed = (1103515245 * seed + 12345) & 0x7FFFFFFF  # fixed generator: reproducible files
        return seed / 0x3FFFFFFF - 1.0

    for start, name in ((0.0, "G3"), (0.12, "D4"), (0.24, "G4"), (0.36, "B4")):
        period = int(RATE / note(name))
        # A softened burst: a finger rather than a plectrum.
        line, lp = [], 0.0
        for _ in range(period):
            lp += 0.35 * (noise() - lp)
            line.append(lp)
        first = int(start * RATE)
        for i in range(first, len(buf)):
            j = (i - first) % period
            nxt = (j + 1) % period
            v = line[j]
            line[j] = 0.497 * (v + line[nxt])
            buf[i] += v
    return buf


def gentle_chord():
    buf = blank(2.0)
    n = len(buf)
    for name in ("F3", "A3", "C4", "E4", "A4"):
        f = note(name)
        for detune in (-0.7, 0.7):  # two slightly apart voices make it shimmer
            w = 2 * math.pi * (f + detune) / RATE
            for i in range(n):
                t = i / RATE
                swell = min(1.0, t / 0.35) * math.exp(-t / 1.6)
                buf[i] += 0.2 * swell * (math.sin(w * i) + 0.15 * math.sin(2 * w * i))
    return buf


SOUNDS = [
    ("Soft-Chime.wav", soft_chime),
    ("Marimba-Arpeggio.wav", marimba_arpeggio),
    ("Temple-Bell.wav", bell),
    ("Plucked-String.wav", plucked_string),
    ("Gentle-Chord.wav", gentle_chord),
]


def finish(buf, fade_in=0.01, fade_out=0.12):
    """Fades both ends, so nothing clicks, and scales to the common peak."""
    n = len(buf)
    a, b = int(fade_in * RATE), int(fade_out * RATE)
    for i in range(a):
        buf[i] *= i / a
    for i in range(b):
        buf[n - 1 - i] *= i / b
    top = max(abs(v) for v in buf) or 1.0
    return [v * PEAK / top for v in buf]


def write_wav(path, samples):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, round(v * 32767)))) for v in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, os.pardir, "resources", "Samples")
    out = os.path.normpath(out)
    os.makedirs(out, exist_ok=True)
    for name, make in SOUNDS:
        path = os.path.join(out, name)
        write_wav(path, finish(make()))
        print(f"{path} ({os.path.getsize(path)} bytes)")


if __name__ == "__main__":
    main()
