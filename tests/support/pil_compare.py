"""Compares pictures pixel by pixel with Pillow.

usage: pil_compare.py [--rgb] A1 B1 [A2 B2 ...]
  prints per pair: "same MODE_A MODE_B" when every pixel has the same RGBA
  value (with --rgb: RGB value, transparency aside) in both, else "differ X Y", or "error" when one cannot be read
"""
import sys

from PIL import Image

args = sys.argv[1:]
mode = "RGBA"
if args and args[0] == "--rgb":
    mode = "RGB"
    args = args[1:]
for a_path, b_path in zip(args[0::2], args[1::2]):
    try:
        with Image.open(a_path) as a, Image.open(b_path) as b:
            a.load()
            b.load()
            modes = a.mode + " " + b.mode
            if a.size != b.size:
                print("differ size")
                continue
            pa = a.convert(mode).load()
            pb = b.convert(mode).load()
            diff = next(((x, y) for y in range(a.height) for x in range(a.width)
                         if pa[x, y] != pb[x, y]), None)
            print("same " + modes if diff is None else "differ %d %d" % diff)
    except Exception:  # noqa: BLE001 - any failure to read is the answer
        print("error")
