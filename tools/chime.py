#!/usr/bin/env python3
"""Writes the app's alert sound: a soft two-tone chime, 16-bit mono WAV, made from sine tones."""
import math
import struct
import sys
import wave

RATE = 22050
TONES = ((880.0, 0.0, 0.32), (1318.5, 0.11, 0.42))  # (frequency Hz, start s, length s)
LENGTH = 0.55
VOLUME = 0.28


def sample(t):
    value = 0.0
    for freq, start, length in TONES:
        x = t - start
        if 0.0 <= x < length:
            attack = min(1.0, x / 0.008)
            decay = math.exp(-5.5 * x / length)
            value += math.sin(2 * math.pi * freq * x) * attack * decay
    return value * VOLUME


def main(path):
    frames = bytearray()
    for i in range(int(RATE * LENGTH)):
        frames += struct.pack("<h", int(max(-1.0, min(1.0, sample(i / RATE))) * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main(sys.argv[1])
