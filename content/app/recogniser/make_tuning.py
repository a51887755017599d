#!/usr/bin/python3
"""Writes the recogniser's tuning writing: a third family, apart from the
training writing and from the held-out set, to tune thresholds on so the
held-out set is measured once and never tuned on. It reuses the held-out
generator's pen, placement and grouping, but with other stroke fonts, another
seed and scribbles of other kinds (zigzags, chains of loops, stars, crossed
grids, scratched-out patches, letters of other fonts, slanted hatching,
spirals, scrawls of a few curved strokes and waves).

  make_tuning.py FONT_FOLDER OUT_FOLDER [--pictures]

writes the same sets and files as make_heldout.py.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_heldout as h  # noqa: E402

FONTS = ["rowmans", "cursive", "timesi", "futuram"]
LETTERS = "BEFKMNRVWXYkmwx#*&$@"
KINDS = 11


def scribble(glyphs, r):
    size = r.uniform(70, 220)
    x0, y0 = r.uniform(150, 900), r.uniform(150, 600)
    kind = r.randrange(KINDS)
    if kind == 0:
        # A zigzag scratched back and forth.
        n = r.randrange(5, 12)
        strokes = [[(i / n, (i % 2) * r.uniform(0.7, 1.0)) for i in range(n + 1)]]
    elif kind == 1:
        # A chain of loops along a line.
        loops = r.uniform(3, 6)
        strokes = [[(t / 200 + 0.15 * math.cos(t / 200 * loops * 6.283), 0.5 + 0.3 * math.sin(t / 200 * loops * 6.283))
                    for t in range(201)]]
    elif kind == 2:
        # A star of lines through one centre.
        n = r.randrange(3, 6)
        strokes = []
        for i in range(n):
            a = math.pi * i / n + r.uniform(-0.1, 0.1)
            strokes.append([(0.5 - 0.5 * math.cos(a), 0.5 - 0.5 * math.sin(a)), (0.5 + 0.5 * math.cos(a), 0.5 + 0.5 * math.sin(a))])
    elif kind == 3:
        # A crossed grid.
        n = r.randrange(2, 4)
        strokes = [[(i / n, 0.0), (i / n, 1.0)] for i in range(n + 1)] + [[(0.0, i / n), (1.0, i / n)] for i in range(n + 1)]
    elif kind == 4:
        # A patch scratched out in one go.
        strokes = [[(r.uniform(0, 1), r.uniform(0, 1)) for _ in range(r.randrange(15, 30))]]
    elif kind == 6:
        # Slanted hatching: parallel strokes close together.
        n = r.randrange(4, 9)
        lean = r.uniform(-0.5, 0.5)
        strokes = [[(i / n + lean * 0.3, 0.0), (i / n - lean * 0.3, 1.0)] for i in range(n)]
    elif kind == 7:
        # A spiral wound inwards or outwards.
        turns = r.uniform(1.6, 3.5)
        pts = [(0.5 + 0.5 * t / 300 * math.cos(t / 300 * turns * 6.283), 0.5 + 0.5 * t / 300 * math.sin(t / 300 * turns * 6.283))
               for t in range(301)]
        strokes = [pts if r.random() < 0.5 else pts[::-1]]
    elif kind == 8:
        # A scrawl of a few curved strokes across each other.
        strokes = []
        for _ in range(r.randrange(2, 5)):
            ax, ay, bx, by, cx, cy = (r.uniform(0, 1) for _ in range(6))
            strokes.append([((1 - t) ** 2 * ax + 2 * t * (1 - t) * bx + t * t * cx, (1 - t) ** 2 * ay + 2 * t * (1 - t) * by + t * t * cy)
                            for t in (k / 20 for k in range(21))])
    elif kind == 9:
        # A wave of a few crests.
        crests = r.uniform(2, 5)
        strokes = [[(t / 100, 0.5 + 0.35 * math.sin(t / 100 * crests * 6.283)) for t in range(101)]]
    else:
        g = h.normalised(h.glyph(r.choice(glyphs), r.choice(LETTERS)))
        strokes = [[(px + 0.5, py) for px, py in s] for s in g]
    areas = h.Areas()
    for s in strokes:
        line = h.densify(s, 0.02)
        line = [(x0 + px * size, y0 + py * size) for px, py in line]
        areas.add(h.pen(line, r, size))
    return areas.message(), [10] + [-1] * 6 + [0, -1]


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    h.FONTS = FONTS
    h.scribble = scribble
    h.SEED = 1977
    return h.main()


if __name__ == "__main__":
    sys.exit(main())
