#!/usr/bin/env python3
"""Cells of a captured screen (tmux capture-pane -p -N, on standard input),
by video row and column, both counted from 0.  A full-width character takes
two cells: the first holds it, the second nothing.

  screen_cells.py get ROW COLUMN LENGTH [ROW COLUMN LENGTH]...
      prints the text of each group of cells on a line of its own
  screen_cells.py expect ROW COLUMN TEXT [ROW COLUMN TEXT]...
      exits with status 1, naming the first place that does not hold its
      TEXT (one cell a character; "" for the second half of a wide one)
"""
import sys
import unicodedata


def rows_of_cells(screen):
    rows = []
    for line in screen.split("\n"):
        cells = []
        for ch in line:
            cells.append(ch)
            if unicodedata.east_asian_width(ch) in "WF":
                cells.append("")
        rows.append(cells)
    return rows


def cells(rows, row, column, length):
    line = rows[row] if row < len(rows) else []
    line = line + [" "] * max(0, column + length - len(line))
    return "".join(line[column:column + length])


def main(argv):
    if len(argv) < 2 or argv[1] not in ("get", "expect") or (len(argv) - 2) % 3:
        sys.exit(__doc__)
    rows = rows_of_cells(sys.stdin.read())
    groups = [argv[i:i + 3] for i in range(2, len(argv), 3)]
    for row, column, third in groups:
        row, column = int(row), int(column)
        if argv[1] == "get":
            print(cells(rows, row, column, int(third)))
            continue
        got = cells(rows, row, column, len(rows_of_cells(third)[0]))
        if got != third:
            print("row %d, column %d holds '%s', not '%s'" % (row, column, got, third))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
