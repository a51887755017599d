#!/usr/bin/python3
"""Writes the small fonts the font-engine tests open by name through the
system font layer. Run with the Debian python3 (fontTools):

    /usr/bin/python3 tests/support/text/make_font_fixtures.py

fonts/StyleAliasFace.ttf: a one-glyph TrueType face whose PostScript name is a
face name of the style-name table, with a regular macStyle, so that a bold
request for its family is aliased to it and synthesised.
"""
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

HERE = os.path.dirname(os.path.abspath(__file__))


def box_glyph():
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((450, 700))
    pen.lineTo((450, 0))
    pen.closePath()
    return pen.glyph()


def style_alias_face(path):
    fb = FontBuilder(2048, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0x41: "A"})
    fb.setupGlyf({".notdef": box_glyph(), "A": box_glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 50), "A": (500, 50)})
    fb.setupHorizontalHeader(ascent=1854, descent=-434)
    fb.setupNameTable({"familyName": "Arial", "styleName": "Regular", "psName": "Arial-BoldMT",
                       "fullName": "Arial Test Face"})
    fb.setupOS2(sTypoAscender=1491, sTypoDescender=-431, sTypoLineGap=307, usWinAscent=1854, usWinDescent=434)
    fb.setupPost()
    fb.font["head"].macStyle = 0
    fb.save(path)


def main():
    os.makedirs(os.path.join(HERE, "fonts"), exist_ok=True)
    style_alias_face(os.path.join(HERE, "fonts", "StyleAliasFace.ttf"))


if __name__ == "__main__":
    main()
