#!/usr/bin/python3
"""Writes the recogniser's second held-out set: writing by five made-up
writers, each with a hand of its own, that neither the templates nor the
tuning ever see. Apart from make_heldout.py and make_tuning.py in every part
but the board's area grouping (the board's, shared):

- the forms: digits and letters drawn here as paths of lines, arcs and
  quadratic curves (print) and as corner-cut control polygons (cursive),
  none of them a font's, and the letters of the serif roman font of
  hershey-fonts-data, which neither the templates nor the tuning use;
- the pen: a stroke runs with a smooth start and stop in time, sampled at
  the writer's event rate, shaken by a tremor of the writer's frequency,
  on whole pixels for the mouse and the young child; some writers begin a
  stroke with a small hook;
- the writers: neat, hasty (slanted, fast, hooked), young child (large,
  slow, wobbly), mouse (jerky, whole pixels) and left-handed (back-slanted,
  strokes drawn the other way);
- the seed (31337).

  make_writers.py FONT_FOLDER OUT_FOLDER [--pictures]

writes OUT_FOLDER/<set>.json and <set>.expected (answers as qzrecognise
prints them) and <set>.kinds (writer and sign of each message) for the sets
digits, whole, negdecimal (negative decimal numbers), letters (print,
capital and small), cursive (joined-up small letters), mixes (a digit or two
beside a letter) and scribbles. Letters that are written as a digit is (O o
as 0, I l as 1, Z z as 2, S s as 5, g q as 9) are left out: a reader could
not tell them. Deterministic.
"""
import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_heldout as board  # noqa: E402  (the board's area grouping, font reading and picture sheet only)

SEED = 31337
NO = [10] + [-1] * 6 + [0, -1]

# ---------------------------------------------------------------------------------------------------------------
# Forms. Print: strokes of path commands in a box whose cap height is 0..1 (y down); small letters stand on 1 with
# their x-height at 0.45, descenders reach 1.4. "M x y", "L x y", "Q cx cy x y", "A cx cy rx ry from to" (degrees,
# 0 to the right, 90 down).

PRINT_DIGITS = {
    "0": ["M 0.3 0 A 0.3 0.5 0.3 0.5 -90 270"],
    "1": ["M 0.3 0 L 0.3 1", "M 0.05 0.25 L 0.3 0 L 0.3 1", "M 0.05 0.25 L 0.3 0 L 0.3 1|M 0.05 1 L 0.55 1"],
    "2": ["M 0.02 0.25 A 0.3 0.28 0.28 0.28 180 360 Q 0.58 0.5 0.0 1 L 0.6 1", "M 0.0 0.2 Q 0.3 -0.1 0.55 0.2 Q 0.5 0.5 0.0 1 L 0.62 0.98"],
    "3": ["M 0.02 0.15 A 0.28 0.25 0.28 0.25 200 450 A 0.28 0.75 0.3 0.25 -90 160", "M 0.0 0.0 L 0.55 0.0 L 0.2 0.4 A 0.27 0.7 0.3 0.3 -80 160"],
    "4": ["M 0.42 0 L 0 0.65 L 0.62 0.65|M 0.45 0.3 L 0.45 1", "M 0.05 0 L 0.02 0.55 L 0.6 0.55|M 0.5 0 L 0.5 1"],
    "5": ["M 0.55 0 L 0.1 0 L 0.05 0.42 A 0.3 0.7 0.3 0.3 -130 150", "M 0.08 0 L 0.05 0.42 A 0.3 0.7 0.3 0.3 -130 150|M 0.08 0 L 0.58 0"],
    "6": ["M 0.5 0.02 Q 0.05 0.2 0.02 0.65 A 0.3 0.7 0.28 0.3 180 540", "M 0.55 0 Q 0.1 0.3 0.05 0.7 A 0.3 0.72 0.26 0.28 170 520"],
    "7": ["M 0 0 L 0.6 0 L 0.2 1", "M 0 0 L 0.6 0 L 0.2 1|M 0.12 0.5 L 0.5 0.5", "M 0 0.05 L 0.6 0 Q 0.35 0.4 0.3 1"],
    "8": ["M 0.52 0.15 A 0.3 0.24 0.25 0.24 -20 -270 A 0.3 0.74 0.3 0.26 -90 270 A 0.3 0.24 0.25 0.24 90 -20"],
    "9": ["M 0.55 0.2 A 0.3 0.25 0.27 0.25 0 -360 L 0.55 1", "M 0.55 0.25 A 0.3 0.25 0.27 0.25 0 -360 Q 0.6 0.8 0.2 1"],
}

PRINT_LETTERS = {
    "A": ["M 0 1 L 0.3 0 L 0.6 1|M 0.12 0.62 L 0.48 0.62"],
    "B": ["M 0 0 L 0 1|M 0 0 L 0.3 0 A 0.3 0.25 0.22 0.25 -90 90 L 0 0.5|M 0 0.5 L 0.33 0.5 A 0.33 0.75 0.25 0.25 -90 90 L 0 1"],
    "C": ["M 0.6 0.15 A 0.35 0.5 0.35 0.5 -45 -315"],
    "D": ["M 0 0 L 0 1|M 0 0 L 0.2 0 A 0.2 0.5 0.38 0.5 -90 90 L 0 1"],
    "E": ["M 0.55 0 L 0 0 L 0 1 L 0.55 1|M 0 0.5 L 0.42 0.5"],
    "F": ["M 0.55 0 L 0 0 L 0 1|M 0 0.48 L 0.4 0.48"],
    "G": ["M 0.62 0.18 A 0.35 0.5 0.35 0.5 -40 -360 L 0.42 0.55"],
    "H": ["M 0 0 L 0 1|M 0.55 0 L 0.55 1|M 0 0.5 L 0.55 0.5"],
    "J": ["M 0.1 0 L 0.6 0|M 0.42 0 L 0.42 0.75 A 0.22 0.75 0.2 0.25 0 160"],
    "K": ["M 0 0 L 0 1|M 0.55 0 L 0 0.58 L 0.6 1"],
    "L": ["M 0 0 L 0 1 L 0.5 1"],
    "M": ["M 0 1 L 0 0 L 0.35 0.6 L 0.7 0 L 0.7 1"],
    "N": ["M 0 1 L 0 0 L 0.6 1 L 0.6 0"],
    "P": ["M 0 1 L 0 0 L 0.3 0 A 0.3 0.25 0.25 0.25 -90 90 L 0 0.5"],
    "Q": ["M 0.35 0 A 0.35 0.5 0.35 0.5 -90 270|M 0.42 0.72 L 0.75 1.05"],
    "R": ["M 0 1 L 0 0 L 0.3 0 A 0.3 0.25 0.25 0.25 -90 90 L 0 0.5 L 0.55 1"],
    "T": ["M 0 0 L 0.7 0|M 0.35 0 L 0.35 1"],
    "U": ["M 0 0 L 0 0.68 A 0.3 0.68 0.3 0.32 180 0 L 0.6 0"],
    "V": ["M 0 0 L 0.3 1 L 0.6 0"],
    "W": ["M 0 0 L 0.2 1 L 0.4 0.3 L 0.6 1 L 0.8 0"],
    "X": ["M 0 0 L 0.6 1|M 0.6 0 L 0 1"],
    "Y": ["M 0 0 L 0.3 0.5 L 0.6 0|M 0.3 0.5 L 0.3 1"],
    "a": ["M 0.48 0.55 A 0.25 0.74 0.25 0.26 -30 -390|M 0.5 0.47 L 0.5 1", "M 0.05 0.55 Q 0.45 0.35 0.45 0.7 L 0.47 1|M 0.45 0.72 Q 0.0 0.7 0.02 0.88 Q 0.1 1.05 0.45 0.88"],
    "b": ["M 0 0 L 0 1|M 0 0.72 A 0.25 0.75 0.25 0.25 180 540"],
    "c": ["M 0.48 0.57 A 0.26 0.74 0.26 0.26 -40 -320"],
    "d": ["M 0.5 0.6 A 0.26 0.74 0.26 0.26 -20 -350|M 0.52 0 L 0.52 1"],
    "e": ["M 0.02 0.74 L 0.5 0.74 A 0.26 0.74 0.25 0.26 0 -320"],
    "f": ["M 0.55 0.05 Q 0.25 -0.08 0.25 0.25 L 0.25 1|M 0.05 0.45 L 0.48 0.45"],
    "h": ["M 0 0 L 0 1|M 0 0.7 Q 0.22 0.38 0.45 0.6 L 0.45 1"],
    "i": ["M 0.1 0.45 L 0.1 1|M 0.09 0.25 L 0.12 0.28"],
    "j": ["M 0.3 0.45 L 0.3 1.2 Q 0.3 1.38 0.05 1.3|M 0.29 0.25 L 0.32 0.28"],
    "k": ["M 0 0 L 0 1|M 0.4 0.45 L 0 0.75 L 0.42 1"],
    "m": ["M 0 0.45 L 0 1|M 0 0.65 Q 0.15 0.38 0.3 0.6 L 0.3 1|M 0.3 0.65 Q 0.45 0.38 0.6 0.6 L 0.6 1"],
    "n": ["M 0 0.45 L 0 1|M 0 0.65 Q 0.25 0.36 0.45 0.6 L 0.45 1"],
    "p": ["M 0 0.45 L 0 1.4|M 0 0.72 A 0.25 0.73 0.25 0.26 180 540"],
    "r": ["M 0 0.45 L 0 1|M 0 0.7 Q 0.15 0.42 0.4 0.5"],
    "t": ["M 0.2 0.1 L 0.2 0.9 Q 0.22 1.02 0.42 0.95|M 0 0.45 L 0.42 0.45"],
    "u": ["M 0 0.45 L 0 0.8 Q 0.04 1.03 0.24 1 Q 0.45 0.98 0.45 0.75|M 0.45 0.45 L 0.45 1"],
    "v": ["M 0 0.45 L 0.25 1 L 0.5 0.45"],
    "w": ["M 0 0.45 L 0.15 1 L 0.3 0.6 L 0.45 1 L 0.6 0.45"],
    "x": ["M 0 0.45 L 0.45 1|M 0.45 0.45 L 0 1"],
    "y": ["M 0 0.45 L 0.25 1|M 0.5 0.45 L 0.1 1.4"],
}

# Cursive: control polygons cut at their corners three times (a point given three times stays a sharp turn).
CURSIVE_LETTERS = {
    "a": [[(0, 1), (0.2, 0.88), (0.5, 0.52), (0.3, 0.45), (0.12, 0.6), (0.12, 0.9), (0.3, 0.98), (0.48, 0.55), (0.48, 0.55),
           (0.48, 0.55), (0.5, 0.95), (0.65, 0.98), (0.78, 0.85)]],
    "b": [[(0, 1), (0.25, 0.7), (0.38, 0.2), (0.3, 0.0), (0.18, 0.1), (0.12, 0.6), (0.1, 1), (0.1, 1), (0.1, 1), (0.22, 0.65),
           (0.42, 0.55), (0.45, 0.85), (0.3, 0.98), (0.3, 0.98), (0.45, 0.85), (0.68, 0.8)]],
    "c": [[(0, 0.95), (0.25, 0.75), (0.45, 0.5), (0.42, 0.58), (0.36, 0.47), (0.18, 0.52), (0.1, 0.78), (0.22, 0.98), (0.42, 0.98),
           (0.58, 0.88)]],
    "d": [[(0.48, 0.56), (0.3, 0.45), (0.12, 0.6), (0.12, 0.9), (0.3, 0.98), (0.48, 0.6), (0.52, 0), (0.52, 0), (0.52, 0),
           (0.5, 0.95), (0.6, 1), (0.74, 0.9)]],
    "e": [[(0, 0.95), (0.2, 0.85), (0.42, 0.65), (0.36, 0.47), (0.2, 0.52), (0.12, 0.75), (0.2, 0.97), (0.42, 0.98), (0.6, 0.85)]],
    "f": [[(0, 1), (0.2, 0.6), (0.3, 0.1), (0.2, 0), (0.12, 0.2), (0.15, 1.3), (0.25, 1.2), (0.25, 0.95), (0.15, 0.95),
           (0.15, 0.95), (0.42, 0.9)]],
    "h": [[(0, 1), (0.25, 0.6), (0.35, 0.2), (0.28, 0.0), (0.15, 0.1), (0.12, 0.6), (0.1, 1), (0.1, 1), (0.1, 1), (0.15, 0.75),
           (0.3, 0.5), (0.45, 0.55), (0.45, 0.8), (0.5, 0.98), (0.66, 0.95)]],
    "i": [[(0, 0.95), (0.1, 0.7), (0.15, 0.48), (0.15, 0.48), (0.15, 0.48), (0.15, 0.9), (0.25, 1), (0.4, 0.9)],
          [(0.16, 0.28), (0.18, 0.3)]],
    "k": [[(0, 1), (0.25, 0.6), (0.35, 0.2), (0.28, 0), (0.15, 0.1), (0.12, 0.6), (0.1, 1), (0.1, 1), (0.1, 1), (0.15, 0.7),
           (0.35, 0.5), (0.45, 0.6), (0.3, 0.72), (0.15, 0.72), (0.15, 0.72), (0.15, 0.72), (0.35, 0.8), (0.45, 1), (0.62, 0.95)]],
    "m": [[(0, 1), (0.05, 0.7), (0.1, 0.48), (0.1, 0.48), (0.1, 0.48), (0.1, 1), (0.1, 1), (0.1, 1), (0.15, 0.65), (0.28, 0.47),
           (0.38, 0.6), (0.38, 1), (0.38, 1), (0.38, 1), (0.43, 0.65), (0.55, 0.47), (0.65, 0.6), (0.66, 0.95), (0.8, 0.95)]],
    "n": [[(0, 1), (0.05, 0.7), (0.1, 0.48), (0.1, 0.48), (0.1, 0.48), (0.1, 1), (0.1, 1), (0.1, 1), (0.15, 0.65), (0.3, 0.47),
           (0.42, 0.6), (0.43, 0.95), (0.58, 0.95)]],
    "p": [[(0, 0.95), (0.1, 0.7), (0.15, 0.45), (0.15, 0.45), (0.15, 0.45), (0.12, 1.38), (0.12, 1.38), (0.12, 1.38), (0.15, 0.7),
           (0.3, 0.48), (0.45, 0.6), (0.42, 0.9), (0.25, 0.98), (0.14, 0.9)]],
    "r": [[(0, 1), (0.15, 0.7), (0.2, 0.45), (0.2, 0.45), (0.2, 0.45), (0.35, 0.55), (0.35, 0.55), (0.35, 0.55), (0.38, 1),
           (0.52, 0.98)]],
    "t": [[(0, 0.9), (0.15, 0.6), (0.22, 0.1), (0.22, 0.1), (0.22, 0.1), (0.2, 0.9), (0.3, 1), (0.46, 0.9)],
          [(0.05, 0.45), (0.42, 0.43)]],
    "u": [[(0, 0.5), (0.05, 0.48), (0.05, 0.48), (0.05, 0.9), (0.2, 1), (0.38, 0.85), (0.42, 0.48), (0.42, 0.48), (0.42, 0.48),
           (0.42, 0.9), (0.5, 1), (0.66, 0.9)]],
    "v": [[(0, 0.55), (0.1, 0.48), (0.15, 0.7), (0.25, 1), (0.25, 1), (0.25, 1), (0.4, 0.6), (0.45, 0.48), (0.62, 0.5)]],
    "w": [[(0, 0.5), (0.05, 0.48), (0.05, 0.48), (0.05, 0.9), (0.18, 1), (0.3, 0.85), (0.32, 0.6), (0.32, 0.6), (0.32, 0.6),
           (0.34, 0.9), (0.46, 1), (0.58, 0.85), (0.6, 0.48), (0.72, 0.5)]],
    "x": [[(0, 0.55), (0.15, 0.45), (0.25, 0.7), (0.3, 0.95), (0.46, 1)], [(0.46, 0.45), (0.05, 1)]],
    "y": [[(0, 0.55), (0.05, 0.48), (0.05, 0.48), (0.05, 0.85), (0.2, 0.98), (0.4, 0.8), (0.42, 0.48), (0.42, 0.48),
           (0.42, 0.48), (0.4, 1.2), (0.25, 1.4), (0.1, 1.3), (0.2, 1.1), (0.55, 0.95)]],
}

SERIF_FONT = "timesr"
# Not m, n and u, whose strokes the font doubles.
SERIF_LETTERS = "ABCDEFGHJKLMNPQRTUVWXYabcdefhkprtvwxy"


def path(text):
    """The points of one print stroke."""
    t = text.split()
    pts, i = [], 0
    while i < len(t):
        op = t[i]
        if op in "ML":
            p = (float(t[i + 1]), float(t[i + 2]))
            if op == "M" or not pts:
                pts.append(p)
            else:
                a = pts[-1]
                n = max(1, int(math.hypot(p[0] - a[0], p[1] - a[1]) / 0.02))
                pts += [(a[0] + (p[0] - a[0]) * k / n, a[1] + (p[1] - a[1]) * k / n) for k in range(1, n + 1)]
            i += 3
        elif op == "Q":
            c, p, a = (float(t[i + 1]), float(t[i + 2])), (float(t[i + 3]), float(t[i + 4])), pts[-1]
            pts += [((1 - u) ** 2 * a[0] + 2 * u * (1 - u) * c[0] + u * u * p[0], (1 - u) ** 2 * a[1] + 2 * u * (1 - u) * c[1] + u * u * p[1])
                    for u in (k / 24 for k in range(1, 25))]
            i += 5
        else:  # A
            cx, cy, rx, ry, a0, a1 = (float(v) for v in t[i + 1:i + 7])
            n = max(4, int(abs(a1 - a0) / 6))
            arc = [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * k / n)), cy + ry * math.sin(math.radians(a0 + (a1 - a0) * k / n)))
                   for k in range(n + 1)]
            pts += arc if not pts or math.hypot(pts[-1][0] - arc[0][0], pts[-1][1] - arc[0][1]) > 1e-6 else arc[1:]
            i += 7
    return pts


def print_form(text):
    return [path(s) for s in text.split("|")]


def cut_corners(poly, times=3):
    for _ in range(times):
        out = [poly[0]]
        for a, b in zip(poly, poly[1:]):
            out += [(0.75 * a[0] + 0.25 * b[0], 0.75 * a[1] + 0.25 * b[1]), (0.25 * a[0] + 0.75 * b[0], 0.25 * a[1] + 0.75 * b[1])]
        out.append(poly[-1])
        poly = out
    return poly


def font_form(font, ch):
    """A serif font's letter as a hand would draw it: its main strokes, in the box of the print forms."""
    g = board.glyph(font, ch)
    pts = [p for s in g for p in s]
    # Hershey cap height: from the top of the capitals to the base line (y -12 .. 9 in the font's units).
    strokes = board.main_strokes(g)
    # main_strokes scales to the glyph's own height; put small letters back on the base line at their x-height.
    y0, y1 = min(p[1] for p in pts), max(p[1] for p in pts)
    top, unit = (y0 + 12) / 21.0, (y1 - y0) / 21.0
    out = []
    for s in strokes:
        out.append([(px * unit + 0.3, top + py * unit) for px, py in s])
    return out


# ---------------------------------------------------------------------------------------------------------------
# Writers and their pen.

class Writer:
    def __init__(self, name, slant, width, size, speed, rate, tremor, hz, whole, hook, lift, reverse):
        self.name, self.slant, self.width, self.size, self.speed = name, slant, width, size, speed
        self.rate, self.tremor, self.hz, self.whole, self.hook, self.lift, self.reverse = rate, tremor, hz, whole, hook, lift, reverse


WRITERS = [
    Writer("neat", (-0.05, 0.12), (0.85, 1.1), (90, 180), (350, 650), 60, (0.2, 0.5), (8, 11), False, 0.05, 0.05, 0.1),
    Writer("hasty", (0.1, 0.45), (0.8, 1.35), (60, 140), (900, 1600), 60, (0.3, 0.8), (6, 9), False, 0.35, 0.12, 0.15),
    Writer("child", (-0.2, 0.2), (0.8, 1.4), (130, 260), (140, 300), 120, (1.0, 2.6), (3, 6), True, 0.1, 0.2, 0.25),
    Writer("mouse", (-0.1, 0.1), (0.85, 1.2), (80, 200), (300, 800), 125, (0.3, 0.9), (12, 20), True, 0.05, 0.08, 0.1),
    Writer("lefty", (-0.38, -0.08), (0.9, 1.25), (80, 160), (400, 800), 60, (0.3, 0.8), (7, 10), False, 0.15, 0.08, 0.6),
]


class Hand:
    """One sign's bend as this writer writes it: slant, width, a slight turn and two soft bumps."""

    def __init__(self, w, r):
        self.slant, self.width, self.turn = r.uniform(*w.slant), r.uniform(*w.width), r.gauss(0, 0.05)
        self.bumps = [(r.uniform(0, 0.7), r.uniform(0, 1.2), r.gauss(0, 0.04), r.gauss(0, 0.04), r.uniform(0.15, 0.4)) for _ in range(2)]

    def __call__(self, x, y):
        for bx, by, dx, dy, rad in self.bumps:
            k = math.exp(-((x - bx) ** 2 + (y - by) ** 2) / (rad * rad))
            x, y = x + dx * k, y + dy * k
        x = x * self.width + self.slant * (0.5 - y)
        c, s = math.cos(self.turn), math.sin(self.turn)
        return x * c - (y - 0.5) * s, x * s + (y - 0.5) * c + 0.5


def pen(w, r, line):
    """The board's event points of a stroke along `line` (board units): a smooth start and stop in time, events
    at the writer's rate, a tremor of the writer's frequency, whole pixels where the writer has them."""
    length = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(line, line[1:]))
    if length <= 0:
        return [line[0], (line[0][0] + 1, line[0][1])]
    cum = [0.0]
    for a, b in zip(line, line[1:]):
        cum.append(cum[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
    duration = 0.06 + length / r.uniform(*w.speed)
    n = max(2, int(duration * w.rate))
    amp, hz, phase = r.uniform(*w.tremor), r.uniform(*w.hz), r.uniform(0, 6.3)
    out, k = [], 0
    for i in range(n + 1):
        u = i / n
        s = length * (10 * u ** 3 - 15 * u ** 4 + 6 * u ** 5)
        while k + 1 < len(cum) - 1 and cum[k + 1] < s:
            k += 1
        seg = cum[k + 1] - cum[k]
        f = (s - cum[k]) / seg if seg > 0 else 0
        x = line[k][0] + (line[k + 1][0] - line[k][0]) * f
        y = line[k][1] + (line[k + 1][1] - line[k][1]) * f
        t = u * duration
        x += amp * math.sin(2 * math.pi * hz * t + phase) + r.gauss(0, amp * 0.3)
        y += amp * math.cos(2 * math.pi * hz * 1.3 * t + phase) + r.gauss(0, amp * 0.3)
        p = (float(round(x)), float(round(y))) if w.whole else (round(x, 1), round(y, 1))
        if not out or out[-1] != p:
            out.append(p)
    if len(out) < 2:
        out.append((out[0][0] + 1, out[0][1]))
    return out


def written(w, r, form, height, x, base):
    """Board strokes of one form (strokes in the print box) written by `w`, its left edge at x, base line at
    `base`, cap height `height`; and the right edge."""
    hand = Hand(w, r)
    strokes = [list(s) for s in form]
    if len(strokes) >= 2 and r.random() < 0.3:
        r.shuffle(strokes)
    if r.random() < w.lift:
        i = r.randrange(len(strokes))
        if len(strokes[i]) > 12:
            cut = r.randrange(4, len(strokes[i]) - 4)
            strokes[i:i + 1] = [strokes[i][:cut + 1], strokes[i][cut + 1:]]
    lines = []
    for s in strokes:
        if r.random() < w.reverse:
            s = s[::-1]
        pts = [hand(px, py) for px, py in s]
        lines.append([(px, py) for px, py in pts])
    x0 = min(p[0] for l in lines for p in l)
    out = []
    right = x
    for l in lines:
        l = [(x + (px - x0) * height, base - height + py * height) for px, py in l]
        if r.random() < w.hook and len(l) > 3:
            # A small hook as the pen lands: a few units off the line's direction.
            (ax, ay), (bx, by) = l[0], l[min(3, len(l) - 1)]
            d = math.hypot(bx - ax, by - ay) or 1
            hook = 0.04 * height
            l = [(ax - (by - ay) / d * hook - (bx - ax) / d * hook * 0.5, ay + (bx - ax) / d * hook - (by - ay) / d * hook * 0.5)] + l
        right = max(right, max(p[0] for p in l))
        out.append(pen(w, r, l))
    return out, right


# ---------------------------------------------------------------------------------------------------------------
# Messages.

def line_of(w, r, signs):
    """A message of signs written in a row by w: ('d', form) digits, ('-',) a minus, (',',) a comma, ('l', form)
    a letter (small letters keep their place on the line)."""
    height = r.uniform(*w.size)
    x, base = r.uniform(120, 420), r.uniform(250 + height, 880)
    areas = board.Areas()
    for sign in signs:
        kind = sign[0]
        if kind == "-":
            wd = r.uniform(0.35, 0.7) * height
            y = base - r.uniform(0.42, 0.6) * height
            tilt = r.uniform(-0.06, 0.06) * height
            for s in [pen(w, r, [(x + k / 10 * wd, y - tilt + 2 * tilt * k / 10) for k in range(11)])]:
                areas.add(s)
            x += wd + r.uniform(0.2, 0.45) * height
            continue
        if kind == ",":
            x -= r.uniform(0.05, 0.15) * height
            if r.random() < 0.5:
                l = r.uniform(0.12, 0.26) * height
                pts = [(x, base - 0.04 * height), (x - 0.35 * l, base + 0.75 * l)]
            else:
                dd = r.uniform(0.03, 0.06) * height
                pts = [(x, base - dd), (x + dd, base), (x, base + dd)]
            line = [(pts[0][0] + (pts[-1][0] - pts[0][0]) * k / 8, pts[0][1] + (pts[-1][1] - pts[0][1]) * k / 8) for k in range(9)]
            if len(pts) == 3:
                line = pts
            areas.add(pen(w, r, line))
            x += r.uniform(0.25, 0.4) * height
            continue
        h = height * r.uniform(0.92, 1.08)
        strokes, right = written(w, r, sign[1], h, x, base + r.gauss(0, 0.03) * height)
        for s in strokes:
            areas.add(s)
        x = right + r.uniform(0.15, 0.5) * height
    return areas.message()


def number(w, r, digits, negative=False, comma_at=-1):
    signs = [("-",)] if negative else []
    for i, d in enumerate(digits):
        if i == comma_at:
            signs.append((",",))
        signs.append(("d", print_form(r.choice(PRINT_DIGITS[str(d)]))))
    answer = [0] + (list(digits) + [-1] * 6)[:6] + [1 if negative else 0, comma_at]
    return line_of(w, r, signs), answer


def letter_form(r, serif, cursive):
    if cursive:
        ch = r.choice(sorted(CURSIVE_LETTERS))
        return ch, [cut_corners(s) for s in CURSIVE_LETTERS[ch]], "cursive"
    if r.random() < 0.3:
        ch = r.choice(SERIF_LETTERS)
        return ch, font_form(serif, ch), "serif"
    ch = r.choice(sorted(PRINT_LETTERS))
    return ch, print_form(r.choice(PRINT_LETTERS[ch])), "print"


def scribble(w, r):
    """Scribbles of kinds no other set makes."""
    kind = r.choice(["cloud", "heart", "smiley", "house", "arrow", "star5", "box", "triangle", "spring", "tick", "signature", "cross-box"])
    if kind == "cloud":
        # A patch coloured in with round strokes.
        strokes = [[(0.5 + 0.45 * math.cos(t / 10) * (0.4 + 0.6 * ((t * 7) % 13) / 13), 0.5 + 0.45 * math.sin(t / 10) * (0.4 + 0.6 * ((t * 5) % 11) / 11))
                    for t in range(0, 260, 3)]]
    elif kind == "heart":
        strokes = [[(0.5 + 0.03 * (16 * math.sin(t) ** 3), 0.45 - 0.03 * (13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)))
                    for t in (k / 60 * 2 * math.pi for k in range(61))]]
    elif kind == "smiley":
        strokes = [path("M 0.5 0 A 0.5 0.5 0.5 0.5 -90 270"), path("M 0.33 0.33 L 0.35 0.38"), path("M 0.65 0.33 L 0.67 0.38"),
                   path("M 0.25 0.6 Q 0.5 0.85 0.75 0.6")]
    elif kind == "house":
        strokes = [path("M 0.1 1 L 0.1 0.45 L 0.5 0.05 L 0.9 0.45 L 0.9 1 L 0.1 1"), path("M 0.4 1 L 0.4 0.7 L 0.6 0.7 L 0.6 1")]
    elif kind == "arrow":
        strokes = [path("M 0 0.5 L 1 0.5"), path("M 0.7 0.25 L 1 0.5 L 0.7 0.75")]
    elif kind == "star5":
        pts = [(0.5 + 0.5 * math.cos(math.radians(-90 + 144 * k)), 0.5 + 0.5 * math.sin(math.radians(-90 + 144 * k))) for k in range(6)]
        strokes = [path("M %f %f " % pts[0] + " ".join("L %f %f" % p for p in pts[1:]))]
    elif kind == "box":
        strokes = [path("M 0 0 L 1 0 L 1 1 L 0 1 L 0 0")]
    elif kind == "triangle":
        strokes = [path("M 0.5 0 L 1 0.9 L 0 0.9 L 0.5 0")]
    elif kind == "spring":
        strokes = [[(0.15 * t / 20 + 0.12 * math.sin(t / 20 * 2 * math.pi * 1.0) * 0 + 0.1 * math.cos(t * 0.9), 0.5 + 0.45 * math.sin(t * 0.9))
                    for t in range(0, 120)]]
    elif kind == "tick":
        strokes = [path("M 0 0.6 L 0.3 1 L 1 0")]
    elif kind == "signature":
        pts, x, y, a = [], 0.0, 0.5, 0.0
        for k in range(90):
            a += r.gauss(0, 0.9)
            x += 0.012 + 0.01 * math.cos(a)
            y = min(max(y + 0.05 * math.sin(a), 0), 1)
            pts.append((x, y))
        strokes = [pts]
    else:
        strokes = [path("M 0 0 L 1 0 L 1 1 L 0 1 L 0 0"), path("M 0 0 L 1 1"), path("M 1 0 L 0 1")]
    size = r.uniform(*w.size)
    x0, y0 = r.uniform(150, 800), r.uniform(150, 600)
    hand = Hand(w, r)
    areas = board.Areas()
    for s in strokes:
        line = [hand(px, py) for px, py in s]
        areas.add(pen(w, r, [(x0 + px * size, y0 + py * size) for px, py in line]))
    return areas.message(), kind


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    serif = board.read_font(os.path.join(sys.argv[1], SERIF_FONT + ".jhf"))
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    r = random.Random(SEED)
    sets = {k: [] for k in ["digits", "whole", "negdecimal", "letters", "cursive", "mixes", "scribbles"]}
    for w in WRITERS:
        for d in range(10):
            for _ in range(24):
                m, a = number(w, r, [d])
                sets["digits"].append((m, a, "%s %d" % (w.name, d)))
        for _ in range(80):
            digits = [r.randrange(1, 10)] + [r.randrange(10) for _ in range(r.randrange(1, 6))]
            m, a = number(w, r, digits)
            sets["whole"].append((m, a, "%s %s" % (w.name, "".join(map(str, digits)))))
        for _ in range(60):
            a_, b_ = r.randrange(1, 3), r.randrange(1, 3)
            digits = [r.randrange(1, 10)] + [r.randrange(10) for _ in range(a_ + b_ - 1)]
            m, a = number(w, r, digits, negative=True, comma_at=a_)
            sets["negdecimal"].append((m, a, "%s -%s,%s" % (w.name, "".join(map(str, digits[:a_])), "".join(map(str, digits[a_:])))))
        for _ in range(90):
            ch, form, src = letter_form(r, serif, False)
            sets["letters"].append((line_of(w, r, [("l", form)]), NO, "%s %s %s" % (w.name, src, ch)))
        for _ in range(50):
            ch, form, src = letter_form(r, serif, True)
            sets["cursive"].append((line_of(w, r, [("l", form)]), NO, "%s %s %s" % (w.name, src, ch)))
        for _ in range(60):
            ch, form, src = letter_form(r, serif, r.random() < 0.35)
            digits = [r.randrange(10) for _ in range(r.choice([1, 1, 2]))]
            signs = [("d", print_form(r.choice(PRINT_DIGITS[str(d)]))) for d in digits]
            at = r.randrange(len(signs) + 1)
            signs.insert(at, ("l", form))
            text = "".join(map(str, digits))
            sets["mixes"].append((line_of(w, r, signs), NO, "%s %s %s" % (w.name, src, text[:at] + ch + text[at:])))
        for _ in range(40):
            m, kind = scribble(w, r)
            sets["scribbles"].append((m, NO, "%s %s" % (w.name, kind)))
    for name, items in sets.items():
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump([m for m, _, _ in items], f, separators=(",", ":"))
        with open(os.path.join(out, name + ".expected"), "w") as f:
            f.write("".join(json.dumps(a, separators=(",", ":")) + "\n" for _, a, _ in items))
        with open(os.path.join(out, name + ".kinds"), "w") as f:
            f.write("".join(k + "\n" for _, _, k in items))
        if "--pictures" in sys.argv:
            step = max(1, len(items) // 48)
            board.png(os.path.join(out, name + ".png"), [m for m, _, _ in items[::step]][:48])
    return 0


if __name__ == "__main__":
    sys.exit(main())
