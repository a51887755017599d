#!/usr/bin/python3
"""Writes a contact sheet of every rendered picture, each on a checker ground
at its own size (large ones shrunk to fit their cell), labelled with its
stem, as one PNG through rsvg-convert:

    contact_sheet.py SHEET PICTURE_FOLDER OUT.png
"""
import html
import os
import subprocess
import sys

sheet, folder, out = sys.argv[1:4]
entries = []
with open(sheet) as f:
    for line in f:
        if line.startswith("#") or not line.strip():
            continue
        stem, w, h = line.split()[:3]
        entries.append((stem, int(w), int(h)))

COLS, CELL_W, CELL_H, LABEL = 12, 200, 190, 18
rows = (len(entries) + COLS - 1) // COLS
W, H = COLS * CELL_W, rows * CELL_H
parts = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="%d" height="%d">'
         '<defs><pattern id="c" width="16" height="16" patternUnits="userSpaceOnUse"><rect width="16" height="16" '
         'fill="#ffffff"/><rect width="8" height="8" fill="#dddddd"/><rect x="8" y="8" width="8" height="8" '
         'fill="#dddddd"/></pattern></defs><rect width="%d" height="%d" fill="#f4f4f4"/>' % (W, H, W, H)]
for i, (stem, w, h) in enumerate(entries):
    x0, y0 = (i % COLS) * CELL_W, (i // COLS) * CELL_H
    k = min(1.0, (CELL_W - 12) / w, (CELL_H - LABEL - 12) / h)
    dw, dh = w * k, h * k
    x, y = x0 + (CELL_W - dw) / 2, y0 + 6 + (CELL_H - LABEL - 12 - dh) / 2
    parts.append('<rect x="%g" y="%g" width="%g" height="%g" fill="url(#c)"/>' % (x, y, dw, dh))
    parts.append('<image x="%g" y="%g" width="%g" height="%g" xlink:href="%s.png"/>' % (x, y, dw, dh, html.escape(stem)))
    label = stem + ("" if k == 1.0 else " (%d%%)" % int(k * 100))
    parts.append('<text x="%g" y="%g" font-size="12" font-family="DejaVu Sans" text-anchor="middle">%s</text>'
                 % (x0 + CELL_W / 2, y0 + CELL_H - 6, html.escape(label)))
parts.append("</svg>\n")
# The sheet's SVG lies beside the pictures, so that the renderer resolves them as local files.
svg_path = os.path.join(folder, "contact_sheet.svg")
with open(svg_path, "w") as f:
    f.write("".join(parts))
subprocess.run(["rsvg-convert", "-o", out, svg_path], check=True)
