"""Writes PNG files of every kind the picture readers take, and some they
take in their own way, into OUT: for holding two PNG readers against each
other (libpng's on Linux, the Windows Imaging Component's on Windows).

usage: png_kinds.py OUT [PICTURES...]
  palette at 1, 2, 4 and 8 bits, with and without tRNS; grey at 1 to 16
  bits with and without a colour key; grey and alpha, RGB (with and without
  a key) and RGBA at 8 and 16 bits; a palette longer than the depth
  indexes, a tRNS longer than the palette, a tRNS after the image data, a
  suggested palette in an RGB file, ancillary chunks (one with a broken
  CRC); each also interlaced (Adam7, by ImageMagick). PICTURES (PNG files
  as extract writes them) are also saved as an image editor saves them:
  by Pillow as they are, as RGB, and with the palette reordered.
"""
import os
import random
import struct
import subprocess
import sys
import zlib

from PIL import Image

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, crc=None):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF if crc is None else crc
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def png(width, height, depth, colour, rows, before=(), after=()):
    """rows: per row, the samples of every pixel in file order."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    raw = b"".join(b"\0" + pack_row(r, depth) for r in rows)
    body = chunk(b"IHDR", ihdr) + b"".join(before)
    body += chunk(b"IDAT", zlib.compress(raw, 9)) + b"".join(after)
    return SIGNATURE + body + chunk(b"IEND", b"")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(7)
    w, h = 13, 7
    files = {}

    for depth in (1, 2, 4, 8):
        n = 1 << depth
        plte = chunk(b"PLTE", bytes(rng.randrange(256) for _ in range(3 * n)))
        rows = [[rng.randrange(n) for _ in range(w)] for _ in range(h)]
        files[f"palette-{depth}"] = png(w, h, depth, 3, rows, [plte])
        trns = chunk(b"tRNS", bytes(rng.randrange(256) for _ in range(max(1, n // 2))))
        files[f"palette-{depth}-trns"] = png(w, h, depth, 3, rows, [plte, trns])
    plte = chunk(b"PLTE", bytes(rng.randrange(256) for _ in range(3 * 40)))
    rows = [[rng.randrange(16) for _ in range(w)] for _ in range(h)]
    files["palette-4-long-plte"] = png(w, h, 4, 3, rows, [plte])
    files["palette-4-long-trns"] = png(
        w, h, 4, 3, rows,
        [chunk(b"PLTE", bytes(48)), chunk(b"tRNS", bytes(range(20)))])
    files["palette-4-trns-after-idat"] = png(
        w, h, 4, 3, rows, [chunk(b"PLTE", bytes(range(48)))],
        [chunk(b"tRNS", bytes(range(16)))])

    for depth in (1, 2, 4, 8, 16):
        top = (1 << depth) - 1
        rows = [[rng.randrange(top + 1) for _ in range(w)] for _ in range(h)]
        rows[0][0] = top
        files[f"grey-{depth}"] = png(w, h, depth, 0, rows)
        key = struct.pack(">H", rows[0][0] | (0xFF00 if depth < 8 else 0))
        files[f"grey-{depth}-key"] = png(w, h, depth, 0, rows, [chunk(b"tRNS", key)])

    for depth in (8, 16):
        top = (1 << depth) - 1
        rgb = [[rng.randrange(top + 1) for _ in range(3 * w)] for _ in range(h)]
        files[f"rgb-{depth}"] = png(w, h, depth, 2, rgb)
        key = struct.pack(">HHH", *rgb[1][3:6])
        rgb[2][:3] = rgb[1][3:6]
        files[f"rgb-{depth}-key"] = png(w, h, depth, 2, rgb, [chunk(b"tRNS", key)])
        files[f"rgb-{depth}-suggested-plte"] = png(w, h, depth, 2, rgb,
                                                   [chunk(b"PLTE", bytes(range(30)))])
        ga = [[rng.randrange(top + 1) for _ in range(2 * w)] for _ in range(h)]
        files[f"grey-alpha-{depth}"] = png(w, h, depth, 4, ga)
        rgba = [[rng.randrange(top + 1) for _ in range(4 * w)] for _ in range(h)]
        files[f"rgba-{depth}"] = png(w, h, depth, 6, rgba)
        files[f"rgba-{depth}-ancillary"] = png(
            w, h, depth, 6, rgba,
            [chunk(b"gAMA", struct.pack(">I", 100000)), chunk(b"tEXt", b"Comment\0edited"),
             chunk(b"sRGB", b"\0", crc=1)])

    for name, data in files.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(data)
        subprocess.run(["convert", os.path.join(out, name + ".png"), "-interlace", "PNG",
                        "PNG:" + os.path.join(out, name + "-interlaced.png")], check=False,
                       stderr=subprocess.DEVNULL)

    for path in sys.argv[2:]:
        stem = os.path.splitext(os.path.basename(path))[0]
        with Image.open(path) as im:
            im.load()
            im.save(os.path.join(out, stem + "-pillow.png"))
            im.convert("RGBA" if "transparency" in im.info else "RGB").save(
                os.path.join(out, stem + "-rgb.png"))
            if im.mode == "P":
                palette = im.getpalette()
                order = list(range(len(palette) // 3))
                rng.shuffle(order)  # entry i of the new palette is order[i] of the old
                moved = [0] * len(order)
                for new, old in enumerate(order):
                    moved[old] = new
                re = Image.new("P", im.size)
                re.putpalette(sum((palette[3 * o:3 * o + 3] for o in order), []))
                re.putdata([moved[i] for i in im.getdata()])
                re.save(os.path.join(out, stem + "-reordered.png"))


main()
