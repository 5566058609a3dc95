"""Lists the pictures of two folder trees that do not look the same.

usage: tree_looks.py A B
  prints one line per file of A whose picture in B differs (size, or the
  RGBA value of some pixel) or is missing, as its path below A.
"""
import os
import sys

from PIL import Image

a_root, b_root = sys.argv[1], sys.argv[2]
for folder, _, names in sorted(os.walk(a_root)):
    for name in sorted(names):
        path = os.path.join(folder, name)
        rel = os.path.relpath(path, a_root)
        other = os.path.join(b_root, rel)
        if not os.path.exists(other):
            print(rel)
            continue
        with Image.open(path) as a, Image.open(other) as b:
            if a.size != b.size or a.convert("RGBA").tobytes() != b.convert("RGBA").tobytes():
                print(rel)
