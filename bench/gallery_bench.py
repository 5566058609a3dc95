"""How fast the gallery page is made and opens, and what it holds in memory, at the size of the whole game.

usage: gallery_bench.py BUILD_DIR [PICTURES]     (default: 6900 pictures)

Extracts the sample archive with its manifest, tops the generals' folder up
with copies under further frame numbers until the folder holds PICTURES
pictures (each copy recorded in the manifest beside the pictures with its
original's offsets, so that the viewer has as much sharing to show as the
game's files), then measures: `orvalis gallery` writing the page (best of 3);
in headless Chromium, the first paint, the load event, the first screen of
thumbnails decoded, and the memory the page takes (what Chromium's
processes hold of their own beyond about:blank, and the script heap and DOM
nodes Chromium counts) after the first screen, with the viewer open and
after the flip-book has played; one keystroke in the filter box
(from the input event to the layout after it); and a click that opens the
viewer (the first parses the page's data). Prints the figures; asserts
nothing.
"""
import json
import os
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

# A click on the n-th thumbnail, to the viewer laid out with its palette.
OPEN_TIMING = """
(() => {
  const a = document.querySelectorAll('main figure a')[%d];
  const t0 = performance.now();
  a.click();
  document.body.offsetHeight;
  const ms = performance.now() - t0;
  return {ms, swatches: document.querySelectorAll('#swatches .sw').length,
          links: document.querySelectorAll('#view-info .links a').length};
})()
"""

PAINT = """
Object.fromEntries(performance.getEntriesByType('paint').map(e => [e.name, e.startTime]))
"""


def descendants(pid):
    """The processes below pid, from /proc."""
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry.name))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def private_kib(browser):
    """Memory of the browser's processes that is their own (anonymous and shared
    memory, not the mapped program files), in KiB: renderers, and all of them."""
    renderers = total = 0
    for pid in [browser.proc.pid] + descendants(browser.proc.pid):
        try:
            renderer = b"--type=renderer" in pathlib.Path("/proc/%d/cmdline" % pid).read_bytes()
            status = pathlib.Path("/proc/%d/status" % pid).read_text()
        except OSError:
            continue
        kib = sum(int(line.split()[1]) for line in status.splitlines()
                  if line.startswith(("RssAnon:", "RssShmem:")))
        total += kib
        renderers += kib if renderer else 0
    return renderers, total


def memory(page, browser, blank):
    """What the page costs over about:blank, and Chromium's own counts."""
    metrics = {m["name"]: m["value"] for m in page.send("Performance.getMetrics")["metrics"]}
    renderers, total = private_kib(browser)
    return "+%.0f MB in the renderers, +%.0f MB in all processes; script heap %.1f MB, " \
           "%d DOM nodes" % ((renderers - blank[0]) / 1024, (total - blank[1]) / 1024,
                             metrics["JSHeapUsedSize"] / 1e6, metrics["Nodes"])


def top_up(out, manifest, wanted):
    """Copies of the generals' files up to `wanted` pictures, with their records."""
    records = json.loads(manifest.read_text())
    by_path = {f["path"]: f for f in records["files"]}
    have = sum(1 for _ in out.rglob("*.BMP"))
    generals = sorted((out / "generals").glob("*.BMP"))
    # Each copy a frame number of its own: frames of one bank and palette
    # copied in one round must not take one name.
    frame = 100
    while have < wanted:
        for f in generals:
            if have >= wanted:
                break
            bank, palette, _ = f.stem.split("_")
            copy = f.with_name("%s_%s_%03d.BMP" % (bank, palette, frame))
            shutil.copyfile(f, copy)
            record = dict(by_path["generals/" + f.name])
            record["name"] = copy.name
            record["path"] = "generals/" + copy.name
            records["files"].append(record)
            have += 1
            frame += 1
    (out / "manifest.json").write_text(json.dumps(records, indent=2))
    return have


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 6900
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    with tempfile.TemporaryDirectory(prefix="orvalis-gallery-bench-") as tmp:
        tmp = pathlib.Path(tmp)
        subprocess.run([build / "orvalis-mksample", tmp], check=True, stdout=subprocess.DEVNULL)
        out = tmp / "pictures"
        subprocess.run([build / "orvalis", "extract", "--quiet", "--manifest", tmp / "m.json",
                        "--out", out, tmp / "DATA.0"], check=True)
        have = top_up(out, tmp / "m.json", wanted)
        if sum(1 for _ in out.rglob("*.BMP")) != have:
            sys.exit("the copies did not all take names of their own")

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
                p.send("Performance.enable")
                blank = private_kib(browser)
                t0 = time.perf_counter()
                p.navigate(page.as_uri())
                loaded = time.perf_counter() - t0
                p.js(gallery_check.ON_SCREEN_DECODED)
                first_screen = time.perf_counter() - t0
                paint = p.js(PAINT)
                fetched = p.js("[...document.querySelectorAll('main img')]"
                               ".filter(i => i.complete && i.naturalWidth > 0).length")
                print("first paint:           %.2f s (first contentful paint %.2f s)"
                      % (paint.get("first-paint", 0) / 1000,
                         paint.get("first-contentful-paint", 0) / 1000))
                print("load event:            %.2f s" % loaded)
                print("first screen decoded:  %.2f s (%d pictures fetched so far)"
                      % (first_screen, fetched))
                print("memory, first screen:  " + memory(p, browser, blank))
                # A portrait (256 entries, 140 of the same palette), then a
                # general's frame (its copies share its pixels), then 3 s of
                # its flip-book; the filter after, as it loads thumbnails.
                names = p.js("[...document.querySelectorAll('main figure')].map(f => f.dataset.name)")
                portrait = names.index("FACE_000.BMP")
                general = names.index("KV2000_00_001.BMP")
                for what, index in (("first open", portrait), ("second open", portrait),
                                    ("a general's frame", general)):
                    r = p.js(OPEN_TIMING % index)
                    print("viewer, %-17s %.0f ms (%d swatches, %d links)"
                          % (what + ":", r["ms"], r["swatches"], r["links"]))
                print("memory, viewer open:   " + memory(p, browser, blank))
                p.js("new Promise(r => setTimeout(r, 3000))")
                print("memory, 3 s of frames: " + memory(p, browser, blank))
                p.js("document.getElementById('view-close').click()")
                for text in ("KV2", "KV2006_0", "zzz"):
                    r = p.js(FILTER_TIMING % text)
                    print("filter %-14s %.0f ms, %d shown" % ("%r:" % text, r["ms"], r["shown"]))
            finally:
                browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
