#!/usr/bin/env python3
"""Holds one thread of a process stopped, the others running, as a thread
blocked in a system call would be: hold_thread.py TID SECONDS.  Prints
"held SECONDS" and "let go SECONDS" (monotonic) on the way; exits 2 when
the thread cannot be held (ptrace not allowed here)."""
import ctypes
import os
import sys
import time

PTRACE_DETACH, PTRACE_SEIZE, PTRACE_INTERRUPT = 17, 0x4206, 0x4207
WALL = 0x40000000
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
tid, seconds = int(sys.argv[1]), float(sys.argv[2])
if libc.ptrace(PTRACE_SEIZE, tid, None, None) != 0:
    print("cannot hold thread %d: %s" % (tid, os.strerror(ctypes.get_errno())), file=sys.stderr)
    sys.exit(2)
libc.ptrace(PTRACE_INTERRUPT, tid, None, None)
os.waitpid(tid, WALL)
print("held %.3f" % time.monotonic(), flush=True)
time.sleep(seconds)
libc.ptrace(PTRACE_DETACH, tid, None, None)
print("let go %.3f" % time.monotonic(), flush=True)
