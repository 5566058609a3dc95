"""Makes docs/gallery-viewer.png, the README's picture of the gallery's viewer.

usage: /usr/bin/python3 docs/screenshot.py BUILD_DIR

Writes the sample archive (orvalis-mksample), extracts it as PNG with
--transparent --gallery, opens the page in headless Chromium at 1280 x 800,
clicks a soldier frame's thumbnail and pauses its flip-book on that frame,
then saves the screen.
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "browser"))
import gallery_check  # noqa: E402  (the DevTools client of the browser test)
import viewer_check  # noqa: E402

PICTURE = "KV10100_01_001.PNG"


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    with tempfile.TemporaryDirectory(prefix="orvalis-screenshot-") as tmp, \
            tempfile.TemporaryDirectory(prefix="orvalis-chromium-") as profile:
        tmp = pathlib.Path(tmp)
        subprocess.run([build / "orvalis-mksample", tmp], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([build / "orvalis", "extract", "--quiet", "--format", "png", "--transparent",
                        "--gallery", "--out", tmp / "pictures", tmp / "DATA.0"], check=True)
        browser = gallery_check.Browser(binary, profile)
        try:
            page = gallery_check.Page(browser)
            page.send("Emulation.setDeviceMetricsOverride",
                      {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
            page.navigate((tmp / "pictures" / "index.html").as_uri())
            names = page.js("[...document.querySelectorAll('main figure')].map(f => f.dataset.name)")
            viewer_check.open_by_click(page, names.index(PICTURE))
            viewer_check.click_element(page, "#flip-play")  # pause, then back to the frame opened
            while page.js("document.getElementById('flip-at').textContent").find(PICTURE) < 0:
                viewer_check.click_element(page, "#flip-next")
            page.js("Promise.all([...document.querySelectorAll('#view img')]"
                    ".map(i => i.decode().catch(() => null)))")
            page.screenshot(HERE / "gallery-viewer.png")
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
