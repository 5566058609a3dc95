"""Holds sprite sheets against the single files of the same pictures.

usage: sheet_check.py SHEETS SINGLES SET...
For each SET folder: every frame of every frame list SHEETS/SET/*.json, cut
out of its sheet by its rectangle, must look (RGBA) as SINGLES/SET/NAME.PNG
does, and every single file must be a frame of one list. Prints one line per
problem, then "frames N".
"""
import json
import os
import sys

from PIL import Image

sheets, singles, sets = sys.argv[1], sys.argv[2], sys.argv[3:]
frames = 0
for s in sets:
    seen = set()
    for name in sorted(os.listdir(os.path.join(sheets, s))):
        if not name.endswith(".json"):
            continue
        doc = json.load(open(os.path.join(sheets, s, name)))
        with Image.open(os.path.join(sheets, s, doc["meta"]["image"])) as sheet:
            sheet.load()
            if list(sheet.size) != [doc["meta"]["size"]["w"], doc["meta"]["size"]["h"]]:
                print("size", name)
            rgba = sheet.convert("RGBA")
            for stem, entry in doc["frames"].items():
                r = entry["frame"]
                cut = rgba.crop((r["x"], r["y"], r["x"] + r["w"], r["y"] + r["h"]))
                path = os.path.join(singles, s, stem + ".PNG")
                if not os.path.exists(path):
                    print("no single file", s, stem)
                    continue
                with Image.open(path) as one:
                    if one.convert("RGBA").tobytes() != cut.tobytes() or one.size != cut.size:
                        print("differs", s, stem)
                if entry["sourceSize"] != {"w": r["w"], "h": r["h"]}:
                    print("source size", s, stem)
                if int(stem.rsplit("_", 1)[1]) != entry["number"]:
                    print("number", s, stem)
                seen.add(stem)
                frames += 1
    for name in os.listdir(os.path.join(singles, s)):
        if name.endswith(".PNG") and name[:-4] not in seen:
            print("on no sheet", s, name)
print("frames", frames)
