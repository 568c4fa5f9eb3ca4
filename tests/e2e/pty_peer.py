#!/usr/bin/env python3
"""The far end of a serial line for the end-to-end tests: a pseudo-terminal
whose slave side is reached through LINK (the station opens LINK as its
serial port).  Bytes written into the FIFO go to the station; bytes the
station sends are appended to OUT, and, when TIMES is given, to TIMES as
lines "SECONDS HEX" (monotonic arrival time, the byte).  Runs until it is
killed."""
import os
import pty
import select
import sys
import time

link, fifo, out = sys.argv[1:4]
times = open(sys.argv[4], "a", buffering=1) if len(sys.argv) > 4 else None
master, slave = pty.openpty()
# A link put in place in one step, replacing the one of an earlier peer (a
# new adapter behind the same name).
os.symlink(os.ttyname(slave), link + ".new")
os.replace(link + ".new", link)
# The slave stays open here too, so that the master never reads as hung up
# while the station has not opened it yet.
feed = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
with open(out, "ab", buffering=0) as sent:
    while True:
        ready, _, _ = select.select([master, feed], [], [])
        if feed in ready:
            data = os.read(feed, 4096)
            if data:
                os.write(master, data)
        if master in ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""
            if data:
                sent.write(data)
                if times:
                    now = time.monotonic()
                    for byte in data:
                        times.write("%.3f %02x\n" % (now, byte))
