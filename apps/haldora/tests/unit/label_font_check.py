"""Reads a font with fontTools (independently of FreeType) and prints, as
JSON, its units per em, its hhea ascender and descender, the advance of
each character's glyph and the legacy kern table's value for each
consecutive pair: argv[1] the font file, argv[2] the text."""
import json
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
text = sys.argv[2]
cmap = font.getBestCmap()
names = [cmap[ord(c)] for c in text]
kern = {}
if "kern" in font:
    for table in font["kern"].kernTables:
        kern.update(table.kernTable)
print(json.dumps({
    "units_per_em": font["head"].unitsPerEm,
    "ascender": font["hhea"].ascent,
    "descender": font["hhea"].descent,
    "advances": [font["hmtx"][n][0] for n in names],
    "kerning": [kern.get((a, b), 0) for a, b in zip(names, names[1:])],
    "has_gpos": "GPOS" in font,
}))
