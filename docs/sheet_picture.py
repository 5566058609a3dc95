"""Makes docs/sprite-sheet.png, the README's picture of a sprite sheet.

usage: /usr/bin/python3 docs/sheet_picture.py BUILD_DIR

Writes the sample archive (orvalis-mksample), extracts the soldiers with
--sheets --format png --transparent, and saves the sheet of bank 10100,
palette 01, four times as large (nearest neighbour) on a checkerboard, so
that the cells, the one-pixel gaps and the transparent background show.
"""
import pathlib
import subprocess
import sys
import tempfile

from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory(prefix="orvalis-sheet-") as tmp:
        tmp = pathlib.Path(tmp)
        subprocess.run([build / "orvalis-mksample", tmp], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([build / "orvalis", "extract", "-q", "--sheets", "--set", "soldiers",
                        "--format", "png", "--transparent", "--out", tmp / "out",
                        tmp / "DATA.0"], check=True)
        sheet = Image.open(tmp / "out" / "soldiers" / "KV10100_01.PNG").convert("RGBA")
    big = sheet.resize((sheet.width * 4, sheet.height * 4), Image.Resampling.NEAREST)
    board = Image.new("RGBA", big.size, (255, 255, 255, 255))
    for y in range(0, big.height, 8):
        for x in range(0, big.width, 8):
            if (x // 8 + y // 8) % 2:
                board.paste((204, 204, 204, 255), (x, y, x + 8, y + 8))
    board.alpha_composite(big)
    board.convert("RGB").save(HERE / "sprite-sheet.png")


main()
