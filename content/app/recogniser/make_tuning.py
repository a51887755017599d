#!/usr/bin/python3
"""Writes the recogniser's tuning writing: a third family, apart from the
training writing and from the held-out set, to tune thresholds on so the
held-out set is measured once and never tuned on. It reuses the held-out
generator's pen, placement and grouping, but with other stroke fonts, another
seed and scribbles of other kinds (zigzags, chains of loops, stars, crossed
grids, scratched-out patches, letters of other fonts, slanted hatching,
spirals, scrawls of a few curved strokes and waves), then letters written by
hand and short spirals; and a set of its own, "flags", of 1s with long flat
flags and 7s with short bars; and "close", whole numbers whose digits touch
or run into each other; and "fours", 4s with their bar high or low, open or
closed, in one to three strokes; and, with random numbers of their own,
"letters" (every capital and small letter of the tuning fonts but those
written as a digit is and those with dots, written by hand), "mixes" (a digit or two beside
such a letter), "negdecimal" (negative decimal numbers) and "drawings"
(rings with marks inside or rays around them: faces, suns, flowers).

  make_tuning.py FONT_FOLDER OUT_FOLDER [--pictures]

writes the same sets and files as make_heldout.py, flags.json, close.json,
fours.json, letters.json, mixes.json, negdecimal.json, drawings.json and
their .expected files, scribbles.kinds (the kind of each scribble, one a
line) and letters.kinds, mixes.kinds and drawings.kinds (the font and the
writing, or the kind, of each).
"""
import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_heldout as h  # noqa: E402

FONTS = ["rowmans", "cursive", "timesi", "futuram"]
LETTERS = "BEFKMNRVWXYkmwx#*&$@"
KINDS = 11
KIND_NAMES = ["zigzag", "loop chain", "star", "grid", "scratch", "letter", "hatching", "spiral", "scrawl", "wave", "letter"]
kinds = []  # the kind of every scribble made, in order


def scribble(glyphs, r):
    size = r.uniform(70, 220)
    x0, y0 = r.uniform(150, 900), r.uniform(150, 600)
    kind = r.randrange(KINDS)
    kinds.append(KIND_NAMES[kind])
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
        kinds[-1] += "\t%.1f turns" % turns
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
        font, letter = r.choice(glyphs), r.choice(LETTERS)
        kinds[-1] += "\t" + FONTS[glyphs.index(font)] + " " + letter
        g = h.normalised(h.glyph(font, letter))
        strokes = [[(px + 0.5, py) for px, py in s] for s in g]
    areas = h.Areas()
    for s in strokes:
        line = h.densify(s, 0.02)
        line = [(x0 + px * size, y0 + py * size) for px, py in line]
        areas.add(h.pen(line, r, size))
    return areas.message(), [10] + [-1] * 6 + [0, -1]


# Not the #, whose bars the hand writing drops as a font's thickening lines.
HAND_LETTERS = "AEFHKMNRVWXkmwx&@%"


def single(strokes, r):
    """One sign (normalised: height 1, x centred on 0) written by hand on the board as one message."""
    height = r.uniform(60, 220)
    x, baseline = r.uniform(200, 1000), r.uniform(300 + height, 900)
    areas = h.Areas()
    for s in h.write_sign(strokes, r, height, x, baseline):
        areas.add(s)
    return areas.message()


def hand_letter(fonts, r):
    """A letter of a tuning font written as a hand writes it: its main strokes, warped, with pen lifts."""
    font, letter = r.randrange(len(fonts)), r.choice(HAND_LETTERS)
    return single(h.main_strokes(h.glyph(fonts[font], letter)), r), "hand letter\t%s %s" % (FONTS[font], letter)


def short_spiral(r):
    """A spiral of one and a half to two and a half turns, round or oval, wound either way."""
    turns, oval = r.uniform(1.4, 2.4), r.uniform(0.6, 1.3)
    way = r.choice([-1, 1])
    pts = [(0.5 * oval * t / 200 * math.cos(way * t / 200 * turns * 6.283), 0.5 + 0.5 * t / 200 * math.sin(way * t / 200 * turns * 6.283))
           for t in range(201)]
    return single([pts if r.random() < 0.5 else pts[::-1]], r), "short spiral\t%.1f turns" % turns


def flagged(r):
    """A 1 whose flag runs long and nearly flat from the top of its stem (a third of the height at most), now and
    then with a foot, or a 7 whose bar is half the height or more: the pair a flat flag confuses."""
    if r.random() < 0.5:
        flag, rise, lean = r.uniform(0.12, 0.33), r.uniform(0.0, 0.18), r.uniform(-0.08, 0.08)
        strokes = [[(-flag, rise), (0.0, 0.0), (lean, 1.0)]]
        if r.random() < 0.3:
            strokes = [[(-flag, rise), (0.0, 0.0)], [(0.0, 0.0), (lean, 1.0)]]
        if r.random() < 0.2:
            strokes.append([(lean - 0.2, 1.0), (lean + 0.2, 1.0)])
        return strokes, 1
    bar, droop = r.uniform(0.45, 0.75), r.uniform(-0.05, 0.08)
    foot = r.uniform(-0.2, 0.1)
    strokes = [[(-bar / 2, droop), (bar / 2, 0.0), (foot, 1.0)]]
    if r.random() < 0.3:
        strokes = [[(-bar / 2, droop), (bar / 2, 0.0)], [(bar / 2, 0.0), (foot, 1.0)]]
    return strokes, 7


def close_number(fonts, r, digits):
    """A whole number whose digits stand close: touching, or running a little into each other."""
    font = r.choice(fonts)
    height = r.uniform(60, 220)
    x, baseline = r.uniform(150, 500), r.uniform(300 + height, 900)
    areas = h.Areas()
    for d in digits:
        g = font[str(d)]
        w = max(p[0] for s in g for p in s) - min(p[0] for s in g for p in s)
        hd = height * r.uniform(0.9, 1.1)
        x += w * hd / 2
        for s in h.write_sign(g, r, hd, x, baseline + r.uniform(-0.05, 0.05) * height):
            areas.add(s)
        x += w * hd / 2 + r.uniform(-0.08, 0.15) * height
    return areas.message(), [0] + (list(digits) + [-1] * 6)[:6] + [0, -1]


def four(r):
    """A 4 as hands write it: its bar anywhere from the middle to near the foot, open or closed at the top, the
    diagonal, bar and stem in one, two or three strokes."""
    bar, stem, left = r.uniform(0.55, 0.9), r.uniform(0.05, 0.25), r.uniform(-0.4, -0.25)
    top = (stem + r.uniform(-0.1, 0.05), 0.0) if r.random() < 0.6 else (stem - r.uniform(0.05, 0.2), 0.0)
    corner, end = (left, bar), (stem + r.uniform(0.05, 0.2), bar)
    stem_line = [(stem, r.uniform(0.0, 0.3) if top[0] < stem - 0.04 else 0.0), (stem + r.uniform(-0.05, 0.05), 1.0)]
    way = r.randrange(3)
    if way == 0:
        return [[top, corner, end], stem_line]
    if way == 1:
        return [[top, corner], [corner, end], stem_line]
    return [[stem_line[1], stem_line[0], corner, end]] if top[0] >= stem - 0.04 else [[top, corner, end], stem_line]


def extra_sets(out, r):
    """Adds, with random numbers of their own, the scribbles the first tuning writing had few of (letters written
    by hand, short spirals), and the sets "flags", "close" and "fours"."""
    glyphs = [h.read_font(os.path.join(sys.argv[1], f + ".jhf")) for f in FONTS]
    scribbles, extra_kinds = [], []
    for _ in range(200):
        m, kind = hand_letter(glyphs, r)
        scribbles.append(m)
        extra_kinds.append(kind)
    for _ in range(60):
        m, kind = short_spiral(r)
        scribbles.append(m)
        extra_kinds.append(kind)
    with open(os.path.join(out, "scribbles.json")) as f:
        messages = json.load(f)
    with open(os.path.join(out, "scribbles.json"), "w") as f:
        json.dump(messages + scribbles, f, separators=(",", ":"))
    with open(os.path.join(out, "scribbles.expected"), "a") as f:
        f.write("".join(json.dumps([10] + [-1] * 6 + [0, -1], separators=(",", ":")) + "\n" for _ in scribbles))
    kinds.extend(extra_kinds)
    flags = []
    for _ in range(300):
        strokes, digit = flagged(r)
        flags.append((single(strokes, r), [0, digit] + [-1] * 5 + [0, -1]))
    with open(os.path.join(out, "flags.json"), "w") as f:
        json.dump([m for m, _ in flags], f, separators=(",", ":"))
    with open(os.path.join(out, "flags.expected"), "w") as f:
        f.write("".join(json.dumps(a, separators=(",", ":")) + "\n" for _, a in flags))
    fonts = [{str(d): h.main_strokes(h.glyph(g, str(d))) for d in range(10)} for g in glyphs]
    close = [close_number(fonts, r, [r.randrange(1, 10)] + [r.randrange(10) for _ in range(r.randrange(1, 6))])
             for _ in range(300)]
    with open(os.path.join(out, "close.json"), "w") as f:
        json.dump([m for m, _ in close], f, separators=(",", ":"))
    with open(os.path.join(out, "close.expected"), "w") as f:
        f.write("".join(json.dumps(a, separators=(",", ":")) + "\n" for _, a in close))
    fours = [(single(four(r), r), [0, 4] + [-1] * 5 + [0, -1]) for _ in range(200)]
    with open(os.path.join(out, "fours.json"), "w") as f:
        json.dump([m for m, _ in fours], f, separators=(",", ":"))
    with open(os.path.join(out, "fours.expected"), "w") as f:
        f.write("".join(json.dumps(a, separators=(",", ":")) + "\n" for _, a in fours))
    if "--pictures" in sys.argv:
        h.png(os.path.join(out, "fours.png"), [m for m, _ in fours[:48]])
        h.png(os.path.join(out, "close.png"), [m for m, _ in close[:48]])
        h.png(os.path.join(out, "scribbles-extra.png"), scribbles[::max(1, len(scribbles) // 48)][:48])
        h.png(os.path.join(out, "flags.png"), [m for m, _ in flags[:48]])


# Every letter but those written as a digit is (O o I l Z z S s g q), and i and j, whose dots the hand writing drops
# with the thickening lines.
ALL_LETTERS = "ABCDEFGHJKLMNPQRTUVWXYabcdefhkmnprtuvwxy"


def letter_row(fonts, glyph_fonts, r, digits, at):
    """A hand letter of a tuning font among digits of the same font, written in a row; the message and its text."""
    k = r.randrange(len(fonts))
    font, letter = fonts[k], r.choice(ALL_LETTERS)
    while FONTS[k] == "cursive" and letter == "Q":  # the script's capital Q is drawn as a 2
        letter = r.choice(ALL_LETTERS)
    height = r.uniform(60, 220)
    x, baseline = r.uniform(150, 500), r.uniform(300 + height, 900)
    areas = h.Areas()
    signs = [font[str(d)] for d in digits]
    small = letter.islower() and letter not in "bdfhkt"
    signs.insert(at, h.main_strokes(h.glyph(glyph_fonts[k], letter)))
    for i, g in enumerate(signs):
        w = max(p[0] for s in g for p in s) - min(p[0] for s in g for p in s)
        hd = height * r.uniform(0.9, 1.1) * (0.6 if i == at and small else 1.0)
        x += w * hd / 2
        for s in h.write_sign(g, r, hd, x, baseline + r.uniform(-0.05, 0.05) * height):
            areas.add(s)
        x += w * hd / 2 + r.uniform(0.15, 0.5) * height
    text = "".join(map(str, digits))
    return areas.message(), "%s %s" % (FONTS[k], text[:at] + letter + text[at:])


def drawing(r):
    """A ring with marks inside or rays around it, as children draw faces, suns and flowers: strokes in a unit box."""
    kind = r.choice(["face", "circled cross", "circled dot", "sun", "flower"])
    def ring(cx, cy, rad, n=40, start=None):
        a0 = r.uniform(0, 6.3) if start is None else start
        return [(cx + rad * math.cos(a0 + k / n * 6.4), cy + rad * math.sin(a0 + k / n * 6.4)) for k in range(n + 1)]
    out = [ring(0.5, 0.5, 0.5)]
    if kind == "face":
        out += [ring(0.32, 0.35, 0.07, 12), ring(0.68, 0.35, 0.07, 12), [(0.5, 0.45), (0.47, 0.6)],
                [(0.3, 0.72), (0.5, 0.76), (0.7, 0.72)]]
    elif kind == "circled cross":
        out += [[(0.2, 0.5), (0.8, 0.5)], [(0.5, 0.2), (0.5, 0.8)]]
    elif kind == "circled dot":
        out += [ring(0.5, 0.5, 0.06, 10)]
    elif kind == "sun":
        out = [ring(0.5, 0.5, 0.28)]
        for k in range(r.randrange(6, 10)):
            a = k / 8 * 6.283 + r.uniform(-0.2, 0.2)
            out.append([(0.5 + 0.36 * math.cos(a), 0.5 + 0.36 * math.sin(a)), (0.5 + 0.5 * math.cos(a), 0.5 + 0.5 * math.sin(a))])
    else:
        out = [ring(0.5, 0.5, 0.12, 16)]
        for k in range(5):
            a = k / 5 * 6.283
            out.append(ring(0.5 + 0.27 * math.cos(a), 0.5 + 0.27 * math.sin(a), 0.14, 16))
    return out, kind


def letter_sets(out, r):
    """The sets "letters", "mixes", "negdecimal" and "drawings"."""
    glyphs = [h.read_font(os.path.join(sys.argv[1], f + ".jhf")) for f in FONTS]
    fonts = [{str(d): h.main_strokes(h.glyph(g, str(d))) for d in range(10)} for g in glyphs]
    no = [10] + [-1] * 6 + [0, -1]
    sets = {"letters": [], "mixes": [], "negdecimal": []}
    for _ in range(400):
        m, kind = letter_row(fonts, glyphs, r, [], 0)
        sets["letters"].append((m, no, kind))
    for _ in range(300):
        digits = [r.randrange(10) for _ in range(r.choice([1, 1, 2]))]
        m, kind = letter_row(fonts, glyphs, r, digits, r.randrange(len(digits) + 1))
        sets["mixes"].append((m, no, kind))
    for _ in range(300):
        a, b = r.randrange(1, 3), r.randrange(1, 3)
        digits = [r.randrange(1, 10)] + [r.randrange(10) for _ in range(a + b - 1)]
        m, answer = h.number_message(fonts, r, digits, negative=True, comma_at=a)
        sets["negdecimal"].append((m, answer, ""))
    sets["drawings"] = []
    for _ in range(200):
        strokes, kind = drawing(r)
        size = r.uniform(70, 220)
        x0, y0 = r.uniform(150, 900), r.uniform(150, 600)
        areas = h.Areas()
        for st in strokes:
            areas.add(h.pen([(x0 + px * size, y0 + py * size) for px, py in h.densify(st, 0.02)], r, size))
        sets["drawings"].append((areas.message(), no, kind))
    for name, items in sets.items():
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump([m for m, _, _ in items], f, separators=(",", ":"))
        with open(os.path.join(out, name + ".expected"), "w") as f:
            f.write("".join(json.dumps(a, separators=(",", ":")) + "\n" for _, a, _ in items))
        if name != "negdecimal":
            with open(os.path.join(out, name + ".kinds"), "w") as f:
                f.write("".join(k + "\n" for _, _, k in items))
        if "--pictures" in sys.argv:
            h.png(os.path.join(out, name + ".png"), [m for m, _, _ in items[:48]])


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    h.FONTS = FONTS
    h.scribble = scribble
    h.SEED = 1977
    status = h.main()
    if status == 0:
        extra_sets(sys.argv[2], random.Random(1979))
        letter_sets(sys.argv[2], random.Random(1983))
    # Which kind each scribble is (and which letter, how many turns), one a line, so that refusals can be counted by kind.
    with open(os.path.join(sys.argv[2], "scribbles.kinds"), "w") as f:
        f.write("".join(k + "\n" for k in kinds))
    return status


if __name__ == "__main__":
    sys.exit(main())
