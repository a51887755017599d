#!/usr/bin/python3
"""Writes a font source for the SWF writer's font tags (FontTags.h) from a
TrueType font, with the Debian python3 (fontTools):

    /usr/bin/python3 tools/swf/make_font_source.py FONT.ttf CHARS OUT.glyphs

CHARS lists the characters to keep (as text; ranges as "a-z"). The source is
plain text in the font's own units (halves kept), y up:

    font <unitsPerEm> <ascent> <descent> <leading>
    name <family>
    glyph <code> <advance>      then M x y / L x y / Q cx cy x y / Z, ended by "end"
    kern <code1> <code2> <value>

With --cff, FONT is an OpenType font with CFF outlines and OUT the same font
cut down to CHARS, for DefineFont4:

    /usr/bin/python3 tools/swf/make_font_source.py --cff FONT.otf CHARS OUT.otf
"""
import sys

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont


def num(v):
    """Font units, halves kept (implied on-curve points lie between two)."""
    return ("%.1f" % v).rstrip("0").rstrip(".")


class SourcePen(BasePen):
    def __init__(self, glyphset, out):
        super().__init__(glyphset)
        self.out = out
        self.start = None

    def _moveTo(self, p):
        self.out.append("M %s %s" % (num(p[0]), num(p[1])))
        self.start = p

    def _lineTo(self, p):
        self.out.append("L %s %s" % (num(p[0]), num(p[1])))

    def _qCurveToOne(self, c, p):
        self.out.append("Q %s %s %s %s" % (num(c[0]), num(c[1]), num(p[0]), num(p[1])))

    def _curveToOne(self, c1, c2, p):
        raise SystemExit("cubic outlines: give a TrueType font")

    def _closePath(self):
        cur = self._getCurrentPoint()
        if self.start is not None and cur != self.start:
            self.out.append("L %s %s" % (num(self.start[0]), num(self.start[1])))
        self.out.append("Z")

    _endPath = _closePath


def expand(spec):
    chars = []
    i = 0
    while i < len(spec):
        if i + 2 < len(spec) and spec[i + 1] == "-":
            chars.extend(chr(c) for c in range(ord(spec[i]), ord(spec[i + 2]) + 1))
            i += 3
        else:
            chars.append(spec[i])
            i += 1
    return sorted(set(chars))


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    path, spec, out_path = args
    font = TTFont(path)
    if "--cff" in argv:
        from fontTools import subset
        options = subset.Options()
        options.layout_features = []
        options.hinting = False
        options.name_IDs = [1, 2, 4, 6]
        sub = subset.Subsetter(options)
        sub.populate(unicodes=[ord(c) for c in expand(spec)])
        sub.subset(font)
        font.save(out_path)
        return
    cmap = font.getBestCmap()
    glyphset = font.getGlyphSet()
    hhea = font["hhea"]
    lines = ["font %d %d %d %d" % (font["head"].unitsPerEm, hhea.ascent, -hhea.descent, hhea.lineGap),
             "name %s" % font["name"].getDebugName(1)]
    chars = [c for c in expand(spec) if ord(c) in cmap]
    names = {}
    for c in chars:
        name = cmap[ord(c)]
        names[name] = ord(c)
        lines.append("glyph %d %d" % (ord(c), font["hmtx"][name][0]))
        glyphset[name].draw(SourcePen(glyphset, lines))
        lines.append("end")
    if "kern" in font:
        pairs = []
        for table in font["kern"].kernTables:
            for (a, b), v in getattr(table, "kernTable", {}).items():
                if a in names and b in names and v:
                    pairs.append((names[a], names[b], v))
        for a, b, v in sorted(pairs):
            lines.append("kern %d %d %d" % (a, b, v))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")

if __name__ == "__main__":
    main(sys.argv)
