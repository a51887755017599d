#!/usr/bin/python3
"""Writes the letters the recogniser's templates learn to tell from digits:
the capital and small Latin letters of three stroke fonts of the
hershey-fonts-data package (a plain roman, a joined-up script and a serif
italic), each reduced to the strokes a pen would draw, as one message of the
recogniser channel's form per letter (one area, its strokes in a box one
unit tall). Letters written as a digit is written (O o, I l, Z z, S s, g q)
are left out, and so are i and j, whose dot the board keeps apart, and the
script's capital Q, drawn as a 2.

  make_letters.py FONT_FOLDER OUT_FILE
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_heldout as h  # noqa: E402

FONTS = ["rowmans", "cursive", "timesi"]
LETTERS = "ABCDEFGHJKLMNPQRTUVWXYabcdefhkmnprtuvwxy"


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    messages = []
    for name in FONTS:
        font = h.read_font(os.path.join(sys.argv[1], name + ".jhf"))
        for ch in LETTERS:
            if name == "cursive" and ch == "Q":
                continue
            strokes = h.main_strokes(h.glyph(font, ch))
            flat = [[round(c, 4) for p in s for c in p] for s in strokes if len(s) >= 2]
            messages.append([[flat, 0, 0, 1, 1, 999]])
    with open(sys.argv[2], "w") as f:
        json.dump(messages, f, separators=(",", ":"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
