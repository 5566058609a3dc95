"""How fast the gallery page is made and opens, at the size of the whole game.

usage: gallery_bench.py BUILD_DIR [PICTURES]     (default: 6900 pictures)

Extracts the sample archive, tops the generals' folder up with copies under
further frame numbers until the folder holds PICTURES pictures, then times:
`orvalis gallery` writing the page (best of 3); in headless Chromium, the
page's load event and the first screen of thumbnails decoded; and one
keystroke in the filter box (from the input event to the layout after it).
Prints the figures; asserts nothing.
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "browser"))
import gallery_check  # noqa: E402  (the DevTools client of the browser test)

FILTER_TIMING = """
(() => {
  const box = document.getElementById('filter');
  const t0 = performance.now();
  box.value = %r;
  box.dispatchEvent(new Event('input'));
  document.body.offsetHeight;  // the layout that the change needs
  const ms = performance.now() - t0;
  const shown = [...document.querySelectorAll('main figure')].filter(f => !f.hidden).length;
  return {ms, shown};
})()
"""


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 6900
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    with tempfile.TemporaryDirectory(prefix="orvalis-gallery-bench-") as tmp:
        tmp = pathlib.Path(tmp)
        subprocess.run([build / "orvalis-mksample", tmp], check=True, stdout=subprocess.DEVNULL)
        out = tmp / "pictures"
        subprocess.run([build / "orvalis", "extract", "--quiet", "--out", out, tmp / "DATA.0"],
                       check=True)
        have = sum(1 for _ in out.rglob("*.BMP"))
        generals = sorted((out / "generals").glob("*.BMP"))
        frame = 100
        while have < wanted:
            for f in generals:
                if have >= wanted:
                    break
                bank, palette, _ = f.stem.split("_")
                shutil.copyfile(f, f.with_name("%s_%s_%03d.BMP" % (bank, palette, frame)))
                have += 1
            frame += 1

        best = None
        for _ in range(3):
            t0 = time.perf_counter()
            subprocess.run([build / "orvalis", "gallery", out], check=True,
                           stdout=subprocess.DEVNULL)
            best = min(best or 1e9, time.perf_counter() - t0)
        page = out / "index.html"
        print("pictures:              %d" % have)
        print("page:                  %.1f MB" % (page.stat().st_size / 1e6))
        print("orvalis gallery:       %.3f s (best of 3)" % best)
        if binary is None:
            print("browser figures:       skipped, no Chromium installed")
            return 0

        with tempfile.TemporaryDirectory(prefix="orvalis-chromium-") as profile:
            browser = gallery_check.Browser(binary, profile)
            try:
                p = gallery_check.Page(browser)
                t0 = time.perf_counter()
                p.navigate(page.as_uri())
                loaded = time.perf_counter() - t0
                p.js(gallery_check.ON_SCREEN_DECODED)
                first_screen = time.perf_counter() - t0
                fetched = p.js("[...document.querySelectorAll('main img')]"
                               ".filter(i => i.complete && i.naturalWidth > 0).length")
                print("load event:            %.2f s" % loaded)
                print("first screen decoded:  %.2f s (%d pictures fetched so far)"
                      % (first_screen, fetched))
                for text in ("KV2", "KV2006_0", "zzz"):
                    r = p.js(FILTER_TIMING % text)
                    print("filter %-14s %.0f ms, %d shown" % ("%r:" % text, r["ms"], r["shown"]))
            finally:
                browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
