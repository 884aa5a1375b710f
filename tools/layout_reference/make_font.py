#!/usr/bin/python3
"""Writes a test font with fixed metrics (like Ahem): every printable Latin-1 glyph a 1 em
square, the spaces empty, all 1 em wide; ascent 0.8 em, descent 0.2 em, no line gap.

  make_font.py OUT.ttf      (needs Debian's python3-fonttools)
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1000


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((0, -200))
    pen.lineTo((0, 800))
    pen.lineTo((UPM, 800))
    pen.lineTo((UPM, -200))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def build(path):
    codes = list(range(32, 127)) + list(range(160, 256))
    names = [".notdef"] + ["g%d" % c for c in codes]
    builder = FontBuilder(UPM, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({c: "g%d" % c for c in codes})
    builder.setupGlyf({n: (empty() if n in ("g32", "g160") else square()) for n in names})
    builder.setupHorizontalMetrics({n: (UPM, 0) for n in names})
    builder.setupHorizontalHeader(ascent=800, descent=-200, lineGap=0)
    builder.setupNameTable({"familyName": "FixedTest", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=0, usWinAscent=800, usWinDescent=200,
                     sxHeight=800, sCapHeight=800)
    builder.setupPost()
    builder.save(path)


if __name__ == "__main__":
    build(sys.argv[1])
