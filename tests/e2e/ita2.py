#!/usr/bin/env python3
"""ITA2 for the end-to-end tests, as a teleprinter at the far end reads it.

  ita2.py decode FILE     the codes in FILE (one byte a code, low five bits)
                          as text: LTRS and FIGS change the case and print
                          nothing, the carriage return prints as a new line,
                          the line feed and the empty positions print nothing.
                          The far end starts in the letters case.
  ita2.py encode TEXT     TEXT as codes on standard output, with a LTRS
                          first and a shift code wherever the case changes
                          (a new line is CR LF); what has no code is left out.
"""
import sys

LTRS, FIGS = 0x1F, 0x1B
LETTERS = "\0E\0A SIUrDRJNFCKTZLWHYPQOBG\0MXV\0"
FIGURES = "\x003\0- '87r\0004\0,\0:(5+)2\x006019?\0\0./=\0"
assert len(LETTERS) == 32 and len(FIGURES) == 32


def decode(codes):
    table, text = LETTERS, []
    for code in codes:
        code &= 0x1F
        if code == LTRS:
            table = LETTERS
        elif code == FIGS:
            table = FIGURES
        else:
            ch = table[code]
            if ch == "r":
                text.append("\n")
            elif ch != "\0":
                text.append(ch)
    return "".join(text)


def encode(text):
    codes, table = [LTRS], LETTERS
    for ch in text.upper():
        if ch == "\n":
            codes += [0x08, 0x02]
            continue
        for case, shift in ((table, None), (LETTERS, LTRS), (FIGURES, FIGS)):
            if ch != "\0" and ch in case:
                if shift is not None:
                    codes.append(shift)
                    table = case
                codes.append(case.index(ch))
                break
    return bytes(codes)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "decode":
        with open(sys.argv[2], "rb") as f:
            sys.stdout.write(decode(f.read()))
    elif len(sys.argv) == 3 and sys.argv[1] == "encode":
        sys.stdout.buffer.write(encode(sys.argv[2]))
    else:
        sys.exit(__doc__)
