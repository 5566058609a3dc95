"""Edits pictures with Pillow, as a user's image editor would.

usage: pil_edit.py SPEC.json
SPEC is a list of edits, each an object with
  "in": the picture to edit; "out": where to save it (the format by its
  extension; "in" is removed when "out" differs); "expect": where to save the
  edited picture as RGB PNG with every component rounded down to a multiple
  of 8, as the archive can hold it;
  "bump": [[x, y], ...] pixels to change: a palette index steps on by one
  (within the palette), a colour turns to another;
  "rgb": [[x, y, r, g, b], ...] pixels of true-colour pictures to set;
  "palette": [[i, r, g, b], ...] palette entries to set (the palette grows
  to hold them);
  "set": [[x, y, i], ...] pixels of paletted pictures to set to an index;
  "crop": [width, height] the top-left part kept;
  "true_colour": save a paletted picture as RGB.
"""
import json
import os
import sys

from PIL import Image

for edit in json.load(open(sys.argv[1])):
    with Image.open(edit["in"]) as im:
        im.load()
        im = im.copy()
    if im.mode == "P":
        colours = len(im.getpalette()) // 3
        palette = im.getpalette()
        for i, r, g, b in edit.get("palette", []):
            palette += [0] * max(0, 3 * i + 3 - len(palette))
            palette[3 * i:3 * i + 3] = [r, g, b]
        im.putpalette(palette)
        px = im.load()
        for x, y in edit.get("bump", []):
            px[x, y] = (px[x, y] + 1) % colours
        for x, y, i in edit.get("set", []):
            px[x, y] = i
        if edit.get("true_colour"):
            im = im.convert("RGB")
    else:
        im = im.convert("RGB")
        px = im.load()
        for x, y in edit.get("bump", []):
            r, g, b = px[x, y]
            px[x, y] = (r ^ 0x48, g ^ 0x28, b ^ 0x88)
    if im.mode == "RGB":
        px = im.load()
        for x, y, r, g, b in edit.get("rgb", []):
            px[x, y] = (r, g, b)
    if "crop" in edit:
        im = im.crop((0, 0) + tuple(edit["crop"]))
    im.save(edit["out"])
    if edit["out"] != edit["in"]:
        os.remove(edit["in"])
    rounded = im.convert("RGB")
    rounded = rounded.point(lambda v: v & 0xF8)
    rounded.save(edit["expect"])
