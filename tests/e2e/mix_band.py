#!/usr/bin/env python3
"""A band of stations in one recording: mix_band.py DIR FILE:START_S ...

Each 8 kHz WAV in DIR starts at its second, at 0.3 of its level, over noise
(seed 1, fixed): DIR/rx.wav is written, a second after the last ends."""
import array
import random
import sys
import wave


def samples(path):
    w = wave.open(path)
    return array.array("h", w.readframes(w.getnframes()))


d = sys.argv[1]
parts = []
for arg in sys.argv[2:]:
    name, at = arg.rsplit(":", 1)
    parts.append((samples(f"{d}/{name}"), float(at)))
n = max(len(s) + int(at * 8000) for s, at in parts) + 8000
out = [0.0] * n
for s, at in parts:
    o = int(at * 8000)
    for i, v in enumerate(s):
        out[o + i] += v * 0.3
random.seed(1)
mixed = array.array("h", (max(-32768, min(32767, int(v + random.gauss(0, 300)))) for v in out))
w = wave.open(f"{d}/rx.wav", "wb")
w.setnchannels(1)
w.setsampwidth(2)
w.setframerate(8000)
w.writeframes(mixed.tobytes())
w.close()
