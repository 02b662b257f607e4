#!/usr/bin/env python3
"""Writes the two result sounds into data/Sounds: lmvxCompleted.wav, a rising two-note chime,
and lmvxFailed.wav, a falling low two-note tone. 16-bit mono PCM at 22050 Hz, under half a
second each, with soft attacks and decays so nothing clicks.

Run it again after changing the notes: python3 scripts/make_sounds.py
"""
import math
import os
import struct
import sys
import wave

RATE = 22050


def note(frequency, seconds, volume):
    count = int(RATE * seconds)
    samples = []
    for i in range(count):
        t = i / RATE
        attack = min(1.0, t / 0.01)
        decay = math.exp(-4.0 * t / seconds)
        # A touch of the octave above keeps the tone from sounding hollow.
        wave_value = math.sin(2 * math.pi * frequency * t) + 0.3 * math.sin(4 * math.pi * frequency * t)
        samples.append(volume * attack * decay * wave_value / 1.3)
    return samples


def write(path, notes):
    samples = []
    for frequency, seconds in notes:
        samples += note(frequency, seconds, 0.45)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "data", "Sounds")
    write(os.path.join(folder, "lmvxCompleted.wav"), [(784.0, 0.14), (1175.0, 0.28)])
    write(os.path.join(folder, "lmvxFailed.wav"), [(392.0, 0.16), (262.0, 0.30)])


if __name__ == "__main__":
    main()
