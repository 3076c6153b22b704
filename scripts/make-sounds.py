#!/usr/bin/python3
"""Writes the program's own sounds, resources/sounds/<id>.wav.

Both are 16-bit PCM, 2 channels, 44,100 Hz, the format the sound player opens
the output device with. They are synthesised here, so the output is the same
on every run:
  1000  a two-note chime (880 Hz then 1318.5 Hz), 0.24 s
  2000  a short soft tick, 0.06 s, played when a long computation finishes
"""
import math
import os
import struct
import wave

RATE = 44100


def tone(freq, seconds, start=0.0, attack=0.005, decay=8.0, level=0.35):
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack) * math.exp(-decay * t)
        out.append(level * env * math.sin(2.0 * math.pi * freq * (t + start)))
    return out


def mix(*parts):
    n = max(offset + len(p) for offset, p in parts)
    out = [0.0] * n
    for offset, p in parts:
        for i, v in enumerate(p):
            out[offset + i] += v
    return out


def write(path, samples):
    frames = bytearray()
    for v in samples:
        s = max(-32768, min(32767, int(round(v * 32767))))
        frames += struct.pack('<hh', s, s)
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(here, '..', 'resources', 'sounds')
    os.makedirs(folder, exist_ok=True)
    chime = mix((0, tone(880.0, 0.24, decay=12.0)), (int(0.08 * RATE), tone(1318.5, 0.16, decay=14.0)))
    write(os.path.join(folder, '1000.wav'), chime)
    tick = tone(2200.0, 0.06, attack=0.001, decay=70.0, level=0.3)
    write(os.path.join(folder, '2000.wav'), tick)


if __name__ == '__main__':
    main()
