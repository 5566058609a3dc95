"""Reads pictures with Pillow and prints what it found.

usage: pil_probe.py FILE [X,Y ...]
  prints FORMAT MODE WIDTH HEIGHT, then per point: INDEX R G B A
  (INDEX is the palette index, -1 for pictures without a palette)
usage: pil_probe.py --sizes FILE...
  prints WIDTH HEIGHT MODE per file, or "error" where Pillow cannot read it
"""
import sys

from PIL import Image

if sys.argv[1] == "--sizes":
    for path in sys.argv[2:]:
        try:
            with Image.open(path) as img:
                img.load()
                print(img.width, img.height, img.mode)
        except Exception:  # noqa: BLE001 - any failure to read is the answer
            print("error")
    sys.exit(0)

img = Image.open(sys.argv[1])
img.load()
print(img.format, img.mode, img.width, img.height)
rgba = img.convert("RGBA")
for point in sys.argv[2:]:
    x, y = (int(v) for v in point.split(","))
    index = img.getpixel((x, y)) if img.mode == "P" else -1
    r, g, b, a = rgba.getpixel((x, y))
    print(index, r, g, b, a)
