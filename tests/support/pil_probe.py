"""Reads a picture with Pillow and prints what it found.

usage: pil_probe.py FILE [X,Y ...]
prints: FORMAT MODE WIDTH HEIGHT, then per point: INDEX R G B A
"""
import sys

from PIL import Image

img = Image.open(sys.argv[1])
img.load()
print(img.format, img.mode, img.width, img.height)
rgba = img.convert("RGBA")
for point in sys.argv[2:]:
    x, y = (int(v) for v in point.split(","))
    index = img.getpixel((x, y)) if img.mode == "P" else -1
    r, g, b, a = rgba.getpixel((x, y))
    print(index, r, g, b, a)
