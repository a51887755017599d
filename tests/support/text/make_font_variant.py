#!/usr/bin/python3
"""Writes variants of installed fonts for the shaping tests.

    make_font_variant.py first-version FONT OUT
        drops the second-version Indic scripts (dev2, bng2, ...) from GSUB and
        GPOS, so that only the first-version tags (deva, beng, ...) remain;
    make_font_variant.py no-substitutions FONT OUT
        drops GSUB and maps the private-use code points U+F700-U+F71A, the
        moved Thai marks of fonts without substitutions, each to a glyph of
        its own (the glyph of the Thai character it stands for, copied)."""
import copy
import sys

from fontTools.ttLib import TTFont

SECOND_VERSION = {"dev2", "bng2", "gjr2", "gur2", "knd2", "mlm2", "ory2", "tel2", "tml2"}

# Private-use code point: the Thai character whose glyph it copies.
THAI_PUA = {0xF700: 0x0E10, 0xF701: 0x0E34, 0xF702: 0x0E35, 0xF703: 0x0E36, 0xF704: 0x0E37,
            0xF705: 0x0E48, 0xF706: 0x0E49, 0xF707: 0x0E4A, 0xF708: 0x0E4B, 0xF709: 0x0E4C,
            0xF70A: 0x0E48, 0xF70B: 0x0E49, 0xF70C: 0x0E4A, 0xF70D: 0x0E4B, 0xF70E: 0x0E4C,
            0xF70F: 0x0E0D, 0xF710: 0x0E31, 0xF711: 0x0E4D, 0xF712: 0x0E47, 0xF713: 0x0E48,
            0xF714: 0x0E49, 0xF715: 0x0E4A, 0xF716: 0x0E4B, 0xF717: 0x0E4C, 0xF718: 0x0E38,
            0xF719: 0x0E39, 0xF71A: 0x0E3A}


def first_version(font):
    for tag in ("GSUB", "GPOS"):
        if tag in font:
            table = font[tag].table
            table.ScriptList.ScriptRecord = [r for r in table.ScriptList.ScriptRecord
                                             if r.ScriptTag not in SECOND_VERSION]
            table.ScriptList.ScriptCount = len(table.ScriptList.ScriptRecord)


def no_substitutions(font):
    del font["GSUB"]
    cmap = font.getBestCmap()
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    added = {}
    for code, thai in sorted(THAI_PUA.items()):
        source = cmap[thai]
        name = "pua%04X" % code
        glyf[name] = copy.deepcopy(glyf[source])  # appended to the glyph order too
        hmtx[name] = hmtx[source]
        added[code] = name
    font["maxp"].numGlyphs = len(font.getGlyphOrder())
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap.update(added)
    if "GDEF" in font and font["GDEF"].table.GlyphClassDef:
        classes = font["GDEF"].table.GlyphClassDef.classDefs
        for code, name in added.items():
            if cmap[THAI_PUA[code]] in classes:
                classes[name] = classes[cmap[THAI_PUA[code]]]


def main(kind, source, out):
    font = TTFont(source)
    {"first-version": first_version, "no-substitutions": no_substitutions}[kind](font)
    font.save(out)


if __name__ == "__main__":
    main(*sys.argv[1:4])
