#!/usr/bin/python3
"""Writes the recogniser's held-out writing: area lists as the answer board
sends them, made by generators of their own that the recogniser never learns
from: the digits of three stroke fonts of the hershey-fonts-data package,
bent by smooth random warps, slanted, turned, shaken by a tremor, sampled at
a varying pen speed and sometimes lifted mid-stroke or drawn in one go, placed
on the 1480 x 1000 board and grouped into areas as the board's area manager
groups them; and scribbles of other kinds than the training ones.

  make_heldout.py FONT_FOLDER OUT_FOLDER [--pictures]

writes OUT_FOLDER/<set>.json (an array of messages) and <set>.expected (one
answer per line, as qzrecognise prints them) for the sets digits, whole,
negative, decimal and scribbles; --pictures also writes a few samples as PNG.
Deterministic: a fixed seed.
"""
import json
import math
import os
import random
import struct
import sys
import zlib

# One single-line font and two whose digits are drawn with thickening strokes, which `main_strokes` drops.
FONTS = ["futural", "scriptc", "timesr"]
SEED = 8086
SCRIBBLE_GLYPHS = "AKMWX#&@%HNRw"
PADDING = 12


def read_font(path):
    """Glyphs of a .jhf file in ASCII order from the space: lists of strokes of (x, y)."""
    glyphs = []
    with open(path, encoding="latin-1") as f:
        lines = [l.rstrip("\n") for l in f]
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if len(line) < 8:
            continue
        count = int(line[5:8])
        body = line[8:]
        while len(body) < 2 * count and i < len(lines):
            body += lines[i]
            i += 1
        pairs = [body[k:k + 2] for k in range(2, 2 * count, 2)]
        strokes, cur = [], []
        for p in pairs:
            if p == " R":
                if cur:
                    strokes.append(cur)
                cur = []
            else:
                cur.append((ord(p[0]) - ord("R"), ord(p[1]) - ord("R")))
        if cur:
            strokes.append(cur)
        glyphs.append(strokes)
    return glyphs


def glyph(font, ch):
    return font[ord(ch) - 32]


def normalised(strokes):
    """Scaled to height 1 (top 0), x centred on 0."""
    pts = [p for s in strokes for p in s]
    x0, x1 = min(p[0] for p in pts), max(p[0] for p in pts)
    y0, y1 = min(p[1] for p in pts), max(p[1] for p in pts)
    h = max(y1 - y0, 1e-6)
    cx = (x0 + x1) / 2
    return [[((x - cx) / h, (y - y0) / h) for x, y in s] for s in strokes]


def stroke_length(s):
    return sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(s, s[1:]))


def uncurl(s, radius=0.1):
    """Without the ball terminal of a font's stroke end: a curl that stays
    near the tip for much longer than a plain end would."""
    for _ in range(2):
        d = densify(s, 0.01)
        tip = d[0]
        k = 0
        while k + 1 < len(d) and math.hypot(d[k + 1][0] - tip[0], d[k + 1][1] - tip[1]) < radius:
            k += 1
        if stroke_length(d[:k + 1]) > 1.8 * radius and k + 10 < len(d):
            d = d[k:]
        s = d[::-1]
    return s


def main_strokes(strokes):
    """The strokes a pen would draw: the long ones, less those that run
    beside a longer one (a font's thickening lines), without ball ends."""
    g = [uncurl(s) for s in normalised(strokes)]
    kept = []
    for s in sorted(g, key=lambda s: -stroke_length(s)):
        if stroke_length(s) < 0.12:
            continue
        d = densify(s, 0.02)
        near = 0
        for k in kept:
            kd = densify(k, 0.02)
            near += sum(1 for p in d if min(math.hypot(p[0] - q[0], p[1] - q[1]) for q in kd) < 0.07)
        if near <= 0.5 * len(d):
            kept.append(s)
    return kept


def densify(stroke, step=0.01):
    out = [stroke[0]]
    for (ax, ay), (bx, by) in zip(stroke, stroke[1:]):
        n = max(1, int(math.hypot(bx - ax, by - ay) / step))
        for k in range(1, n + 1):
            out.append((ax + (bx - ax) * k / n, ay + (by - ay) * k / n))
    return out


class Warp:
    """Slant, turn, width and a smooth elastic bend, in units of the height."""

    def __init__(self, r):
        self.slant = r.uniform(-0.2, 0.4)
        self.turn = r.uniform(-0.15, 0.15)
        self.width = r.uniform(0.75, 1.25)
        self.waves = [(r.uniform(-0.05, 0.05), r.uniform(0.5, 2.5), r.uniform(0, 6.3), r.randrange(2)) for _ in range(3)]

    def __call__(self, x, y):
        for amp, freq, phase, axis in self.waves:
            if axis:
                x += amp * math.sin(freq * math.pi * y + phase)
            else:
                y += amp * math.sin(freq * math.pi * x + phase)
        x = x * self.width + self.slant * (0.5 - y)
        c, s = math.cos(self.turn), math.sin(self.turn)
        y -= 0.5
        return x * c - y * s, x * s + y * c + 0.5


def pen(stroke, r, size):
    """The board's event points of one stroke drawn at a varying speed: slow at
    the ends, a speed of its own per stroke, a tremor, positions kept to a
    tenth of a unit."""
    length = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(stroke, stroke[1:]))
    if length <= 0:
        return [stroke[0]]
    fast = r.uniform(2.0, 22.0)
    tremor = r.uniform(0.0, 2.0)
    out = []
    at, k, seg = 0.0, 0, 0.0
    tx = ty = 0.0
    while True:
        # Position `at` along the line.
        while k + 1 < len(stroke) and seg + math.hypot(stroke[k + 1][0] - stroke[k][0], stroke[k + 1][1] - stroke[k][1]) < at:
            seg += math.hypot(stroke[k + 1][0] - stroke[k][0], stroke[k + 1][1] - stroke[k][1])
            k += 1
        if k + 1 >= len(stroke):
            x, y = stroke[-1]
        else:
            (ax, ay), (bx, by) = stroke[k], stroke[k + 1]
            l = math.hypot(bx - ax, by - ay)
            u = (at - seg) / l if l > 0 else 0
            x, y = ax + (bx - ax) * u, ay + (by - ay) * u
        tx = 0.7 * tx + r.gauss(0, tremor)
        ty = 0.7 * ty + r.gauss(0, tremor)
        p = (round(x + tx, 1), round(y + ty, 1))
        if not out or out[-1] != p:
            out.append(p)
        if at >= length:
            break
        u = at / length
        speed = fast * (0.35 + 0.65 * math.sin(math.pi * min(max(u, 0.03), 0.97)))
        at = min(length, at + max(0.8, speed * r.uniform(0.7, 1.3)))
    return out


def write_sign(strokes, r, height, x, baseline):
    """A normalised sign written at (x: its centre, baseline: its bottom) with
    the given height: a list of board strokes."""
    warp = Warp(r)
    strokes = [list(s) for s in strokes]
    # Pen lifts: a stroke drawn in two, or two drawn in one go.
    if len(strokes) >= 2 and r.random() < 0.15:
        a, b = strokes[0][-1], strokes[1][0]
        if math.hypot(a[0] - b[0], a[1] - b[1]) < 0.5:
            strokes[0:2] = [strokes[0] + strokes[1]]
    if r.random() < 0.15:
        i = r.randrange(len(strokes))
        s = densify(strokes[i])
        if len(s) > 20:
            cut = r.randrange(5, len(s) - 5)
            strokes[i:i + 1] = [s[:cut], s[cut + r.randrange(0, 3):]]
    if r.random() < 0.2:
        r.shuffle(strokes)
    out = []
    for s in strokes:
        if r.random() < 0.3:
            s = s[::-1]
        line = [warp(px, py) for px, py in densify(s)]
        line = [(x + px * height, baseline - height + py * height) for px, py in line]
        out.append(pen(line, r, height))
    return out


def minus(r, height):
    w = r.uniform(0.35, 0.75)
    y = r.uniform(0.45, 0.62)
    t = r.uniform(-0.08, 0.08)
    return [[(-w / 2, y - t), (w / 2, y + t)]], w


def comma(r):
    if r.random() < 0.5:
        l = r.uniform(0.12, 0.28)
        return [[(0.0, 1.0 - 0.05), (-l * 0.4, 1.0 + l * 0.8)]]
    # A dot: a tiny stroke.
    d = r.uniform(0.03, 0.07)
    return [[(0.0, 0.96), (d, 0.96 + d), (0.0, 0.96 + 2 * d)]]


class Areas:
    """The board's area manager, as far as grouping goes: a stroke joins the
    area whose padded box holds one of its points, areas it runs through are
    merged into the lowest, a stroke in no area starts one; the list sent is
    sorted by left edge."""

    def __init__(self):
        self.areas = []  # [strokes, left, top, right, bottom, sprite]
        self.sprite = 0

    @staticmethod
    def inside(a, p):
        return a[1] <= p[0] <= a[3] and a[2] <= p[1] <= a[4]

    def add(self, stroke):
        if len(stroke) < 2:
            return  # a tap is discarded
        box = [min(p[0] for p in stroke) - PADDING, min(p[1] for p in stroke) - PADDING,
               max(p[0] for p in stroke) + PADDING, max(p[1] for p in stroke) + PADDING]
        hit = sorted({i for i, a in enumerate(self.areas) for p in stroke if self.inside(a, p)})
        flat = [round(c, 1) for p in stroke for c in p]
        if not hit:
            sprite = self.sprite if len(self.areas) < 8 else 999
            self.sprite = (self.sprite + 1) % 8
            self.areas.append([[flat]] + box + [sprite])
        else:
            lo = self.areas[hit[0]]
            for i in reversed(hit[1:]):
                other = self.areas.pop(i)
                lo[0] += other[0]
                box = [min(box[0], other[1]), min(box[1], other[2]), max(box[2], other[3]), max(box[3], other[4])]
            lo[0].append(flat)
            lo[1:5] = [min(box[0], lo[1]), min(box[1], lo[2]), max(box[2], lo[3]), max(box[3], lo[4])]
        self.areas.sort(key=lambda a: a[1])

    def message(self):
        return [[a[0], round(a[1], 1), round(a[2], 1), round(a[3], 1), round(a[4], 1), a[5]] for a in self.areas]


def number_message(fonts, r, digits, negative=False, comma_at=-1):
    font = r.choice(fonts)
    height = r.uniform(60, 220)
    x = r.uniform(150, 500)
    baseline = r.uniform(300 + height, 900)
    areas = Areas()
    if negative:
        strokes, w = minus(r, height)
        x += w * height / 2
        for s in write_sign(strokes, r, height, x, baseline):
            areas.add(s)
        x += w * height / 2 + r.uniform(0.2, 0.5) * height
    for i, d in enumerate(digits):
        if i == comma_at:
            x -= r.uniform(0.05, 0.2) * height
            for s in write_sign(comma(r), r, height, x, baseline):
                areas.add(s)
            x += r.uniform(0.25, 0.45) * height
        g = font[str(d)]
        w = max(p[0] for s in g for p in s) - min(p[0] for s in g for p in s)
        h = height * r.uniform(0.9, 1.1)
        x += w * h / 2
        for s in write_sign(g, r, h, x, baseline + r.uniform(-0.05, 0.05) * height):
            areas.add(s)
        x += w * h / 2 + r.uniform(0.12, 0.5) * height
    answer = [0] + (list(digits) + [-1] * 6)[:6] + [1 if negative else 0, comma_at]
    return areas.message(), answer


def scribble(fonts, r):
    size = r.uniform(70, 220)
    x0, y0 = r.uniform(150, 900), r.uniform(150, 600)
    kind = r.randrange(5)
    strokes = []
    if kind == 0:
        # A random curve through many points.
        pts = [(r.uniform(0, 1), r.uniform(0, 1)) for _ in range(r.randrange(7, 14))]
        strokes = [pts]
    elif kind == 1:
        # A spiral.
        turns = r.uniform(2.0, 4.0)
        strokes = [[(0.5 + 0.5 * t / 100 * math.cos(t / 100 * turns * 6.283), 0.5 + 0.5 * t / 100 * math.sin(t / 100 * turns * 6.283)) for t in range(101)]]
    elif kind == 2:
        # Hatching: dense slanted lines over one another, as a patch is scratched out.
        n = r.randrange(4, 8)
        strokes = [[(i * 0.1, 0.0), (i * 0.1 + 0.45, 1.0)] for i in range(n)]
    elif kind == 3:
        # A scrawl with momentum.
        x, y, a = 0.5, 0.5, r.uniform(0, 6.3)
        pts = []
        for _ in range(60):
            a += r.gauss(0, 0.7)
            x, y = min(max(x + 0.06 * math.cos(a), 0), 1), min(max(y + 0.06 * math.sin(a), 0), 1)
            pts.append((x, y))
        strokes = [pts]
    else:
        # A letter or sign that no digit resembles.
        g = normalised(glyph(fonts[0], r.choice(SCRIBBLE_GLYPHS)))
        strokes = [[(px + 0.5, py) for px, py in s] for s in g]
    areas = Areas()
    for s in strokes:
        line = densify(s, 0.02)
        line = [(x0 + px * size, y0 + py * size) for px, py in line]
        areas.add(pen(line, r, size))
    return areas.message(), [10] + [-1] * 6 + [0, -1]


def png(path, messages, cols=8, cell=180):
    """A sheet of messages, each drawn scaled into its cell, dark ink on white."""
    rows = (len(messages) + cols - 1) // cols
    w, h = cols * cell, rows * cell
    pix = bytearray(b"\xff" * (w * h))

    def dot(x, y):
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                xx, yy = x + dx, y + dy
                if 0 <= xx < w and 0 <= yy < h:
                    pix[yy * w + xx] = 30

    for n, m in enumerate(messages):
        pts = [(s[i], s[i + 1]) for a in m for s in a[0] for i in range(0, len(s) - 1, 2)]
        if not pts:
            continue
        x0, y0 = min(p[0] for p in pts), min(p[1] for p in pts)
        span = max(max(p[0] for p in pts) - x0, max(p[1] for p in pts) - y0, 1)
        k = (cell - 20) / span
        ox, oy = (n % cols) * cell + 10, (n // cols) * cell + 10
        for a in m:
            for s in a[0]:
                p = [(s[i], s[i + 1]) for i in range(0, len(s) - 1, 2)]
                for (ax, ay), (bx, by) in zip(p, p[1:] or p):
                    steps = int(max(abs(bx - ax), abs(by - ay)) * k) + 1
                    for t in range(steps + 1):
                        u = t / steps
                        dot(int(ox + (ax + (bx - ax) * u - x0) * k), int(oy + (ay + (by - ay) * u - y0) * k))
    raw = b"".join(b"\x00" + bytes(pix[y * w:(y + 1) * w]) for y in range(h))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder, out = sys.argv[1], sys.argv[2]
    glyphs = [read_font(os.path.join(folder, f + ".jhf")) for f in FONTS]
    fonts = [{str(d): main_strokes(glyph(g, str(d))) for d in range(10)} for g in glyphs]
    os.makedirs(out, exist_ok=True)
    r = random.Random(SEED)
    sets = {"digits": [], "whole": [], "negative": [], "decimal": [], "scribbles": []}
    for font in fonts:
        for d in range(10):
            for _ in range(60):
                sets["digits"].append(number_message([font], r, [d]))
    for _ in range(500):
        n = r.randrange(2, 7)
        sets["whole"].append(number_message(fonts, r, [r.randrange(1, 10)] + [r.randrange(10) for _ in range(n - 1)]))
    for _ in range(300):
        n = r.randrange(1, 4)
        sets["negative"].append(number_message(fonts, r, [r.randrange(1, 10)] + [r.randrange(10) for _ in range(n - 1)], negative=True))
    for _ in range(300):
        a, b = r.randrange(1, 3), r.randrange(1, 3)
        digits = [r.randrange(10) for _ in range(a + b)]
        sets["decimal"].append(number_message(fonts, r, digits, negative=r.random() < 0.2, comma_at=a))
    for _ in range(500):
        sets["scribbles"].append(scribble(glyphs, r))
    for name, items in sets.items():
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump([m for m, _ in items], f, separators=(",", ":"))
        with open(os.path.join(out, name + ".expected"), "w") as f:
            for _, a in items:
                f.write(json.dumps(a, separators=(",", ":")) + "\n")
        if "--pictures" in sys.argv:
            png(os.path.join(out, name + ".png"), [m for m, _ in items[::max(1, len(items) // 48)]][:48])
    return 0


if __name__ == "__main__":
    sys.exit(main())
