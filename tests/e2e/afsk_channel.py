#!/usr/bin/env python3
"""A radio path between two stations on port=afsk, for the end-to-end tests:
reads each station's transmitted audio (raw signed 16-bit little-endian mono
at RATE from the named pipes A_TX and B_TX) and plays it to the other one
(into B_RX and A_RX) in real time, through two paths whose second one comes
and goes (selective fading) and with white noise at SNR dB in 3000 Hz
(relative to a tone of amplitude 0.5, the transmitter's).  Between
transmissions the receivers hear the noise alone.  With B_HEARD, what B's
receiver was given is also appended there.  Runs until it is killed.

  afsk_channel.py RATE SNR A_TX A_RX B_TX B_RX [B_HEARD]"""
import collections
import math
import os
import random
import struct
import sys
import time

rate = int(sys.argv[1])
snr_db = float(sys.argv[2])
a_tx, a_rx, b_tx, b_rx = sys.argv[3:7]
b_heard = sys.argv[7] if len(sys.argv) > 7 else None

TICK = 0.02                      # seconds of audio a pass
PER_TICK = int(rate * TICK)
PREFILL = int(rate * 0.3)        # a transmission starts once this much has come
DELAY = int(rate * 0.002)        # the second path's delay
STALL = 0.5                      # no audio for this long: the transmission has ended
sigma = math.sqrt(0.125 / 10 ** (snr_db / 10) * rate / 6000) * 32767


class Path:
    def __init__(self, tx, rx, seed, heard=None):
        self.heard = open(heard, "ab", buffering=0) if heard else None
        self.tx = os.open(tx, os.O_RDONLY | os.O_NONBLOCK)
        self.rx = os.open(rx, os.O_RDWR | os.O_NONBLOCK)
        self.queue = collections.deque()
        self.playing = False
        self.history = [0.0] * DELAY
        self.rng = random.Random(seed)
        self.n = 0
        self.pending = b""
        self.last_data = 0.0

    def take(self):
        try:
            data = self.pending + os.read(self.tx, 65536)
        except BlockingIOError:
            return False
        whole = len(data) // 2 * 2
        self.pending = data[whole:]
        self.queue.extend(struct.unpack("<%dh" % (whole // 2), data[:whole]))
        return whole > 0

    def play(self):
        now = time.monotonic()
        if self.take():
            self.last_data = now
        quiet = now - self.last_data >= STALL
        if not self.playing and (len(self.queue) >= PREFILL or (self.queue and quiet)):
            self.playing = True  # a transmission, or what is left of a short one
        if self.playing and len(self.queue) < PER_TICK and not quiet:
            return  # the transmitter is late (a loaded machine): wait, no gap in its signal
        out = []
        for _ in range(PER_TICK):
            x = float(self.queue.popleft()) if self.playing and self.queue else 0.0
            t = self.n / rate
            # The second path as strong as the first and back to nothing
            # every four seconds, with its sign turning: the tones fade in turn.
            echo = 0.95 * math.cos(2 * math.pi * t / 4.0)
            delayed = self.history[self.n % DELAY]
            self.history[self.n % DELAY] = x
            y = 0.5 * (x + echo * delayed) + self.rng.gauss(0.0, sigma)
            out.append(max(-32768, min(32767, int(round(y)))))
            self.n += 1
        if self.playing and not self.queue and quiet:
            self.playing = False  # the transmission has ended
        data = struct.pack("<%dh" % len(out), *out)
        try:
            written = os.write(self.rx, data)
            if self.heard:
                self.heard.write(data[:written])
        except BlockingIOError:
            pass  # the station is not reading: as on the air, it is lost


paths = [Path(a_tx, b_rx, 1, b_heard), Path(b_tx, a_rx, 2)]
start = time.monotonic()
ticks = 0
while True:
    for p in paths:
        p.play()
    ticks += 1
    delay = start + ticks * TICK - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    elif delay < -1.0:
        # Far behind (a loaded machine): start the clock again.
        start, ticks = time.monotonic(), 0
