"""Opens a gallery page in headless Chromium and checks it as a user sees it.

usage: gallery_check.py [--manifest FILE] [--background SETS] PAGE SCREENSHOT_PREFIX SET=COUNT...

  PAGE               the index.html to open
  SCREENSHOT_PREFIX  where the screenshots go: PREFIX-top.png, -filtered.png, -groups.png,
                     -viewer-frame.png, -viewer-palette.png, and at 1400 and 800 pixels wide
                     -1400-top.png, -1400-groups.png, -800-top.png, -800-groups.png,
                     -800-small.png
  SET=COUNT          the number of pictures each set must show ("soldiers=12")
  --manifest FILE    extract's manifest of the pictures: the offsets and sharing the
                     viewer must show (without it, the viewer must say they are not known)
  --background SETS  the sets whose palette entry 0 is the background ("field,soldiers")

Checks: every picture on the page decodes and its natural size is that of its
file (read by Pillow); each section shows its count and holds that many
pictures; typing in the filter box leaves exactly the pictures whose names
hold the words typed, with counts to match; the viewer as viewer_check.py
says. At 1400 and 800 pixels wide the thumbnails fill each
row to the right edge, a group of one sprite or sheet stays on one row where
it fits, and the size slider zooms every thumbnail by whole factors. Talks to the browser over the DevTools protocol on a
pair of pipes (--remote-debugging-pipe), so nothing listens on a port.

Exit status: 0 passed, 1 failed (reasons on standard error), 77 when no
Chromium is installed.
"""
import base64
import fcntl
import json
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

import viewer_check

TIMEOUT = 180  # seconds for the whole run; a hung browser is a failure, not a wait


class Browser:
    """Chromium with the DevTools protocol on file descriptors 3 (in) and 4 (out)."""

    def __init__(self, binary, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [
            binary, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1280,900",
            "--hide-scrollbars", "about:blank",
        ]
        # The sandbox refuses to start as root; the project's users are not root.
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        # Copies above any descriptor number the child is to use, so that
        # moving them to 3 and 4 cannot overwrite one with the other.
        high_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD_CLOEXEC, 100)
        high_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD_CLOEXEC, 100)
        os.close(to_browser_r)
        os.close(from_browser_w)

        def wire():
            os.dup2(high_r, 3)  # dup2 leaves 3 and 4 open across exec
            os.dup2(high_w, 4)

        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(args, preexec_fn=wire, close_fds=False,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        os.close(high_r)
        os.close(high_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.deadline = time.monotonic() + TIMEOUT

    def read_message(self):
        while b"\0" not in self.buffer:
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("the browser did not answer in time")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise RuntimeError("the browser closed the pipe:\n" + self.browser_log())
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        try:
            os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        except OSError as e:
            raise RuntimeError("the browser is gone (%s):\n%s" % (e, self.browser_log())) from e
        while True:
            answer = self.read_message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer["result"]
            self.events.append(answer)

    def wait_event(self, method):
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(i)
            self.events.append(self.read_message())

    def browser_log(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-4000:]

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:  # noqa: BLE001 - it is going away either way
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Page:
    def __init__(self, browser):
        self.b = browser
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.send("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        self.send("Page.enable")
        self.send("Network.enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False})

    def send(self, method, params=None):
        return self.b.send(method, params, self.session)

    def js(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: " + json.dumps(result["exceptionDetails"])[:2000])
        return result["result"].get("value")

    def navigate(self, url):
        self.send("Page.navigate", {"url": url})
        self.b.wait_event("Page.loadEventFired")

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        pathlib.Path(path).write_bytes(base64.b64decode(data))

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def type(self, text):
        self.send("Input.insertText", {"text": text})


# Every picture on the page, after making the lazy ones load: what the browser
# decoded and what the page says about it.
PICTURES = """
(async () => {
  const imgs = [...document.querySelectorAll('main figure img')];
  const lazy = imgs.filter(i => i.loading === 'lazy').length;
  const early = imgs.filter(i => i.complete && i.naturalWidth > 0).length;
  imgs.forEach(i => { i.loading = 'eager'; });
  await Promise.all(imgs.map(i => i.decode().catch(() => null)));
  return {lazy, early, pictures: imgs.map(i => {
    const f = i.closest('figure');
    return {src: i.getAttribute('src'), name: f.dataset.name, nw: i.naturalWidth,
            nh: i.naturalHeight, w: i.width, h: i.height, transparent: f.classList.contains('t'),
            section: i.closest('section').id, caption: f.querySelector('figcaption').textContent};
  })};
})()
"""

# Waits until the thumbnails on the first screen have arrived, as a user would.
ON_SCREEN_DECODED = """
(async () => {
  const imgs = [...document.querySelectorAll('main figure img')].filter(i => {
    const r = i.getBoundingClientRect();
    return r.bottom > 0 && r.top < innerHeight;
  });
  await Promise.all(imgs.map(i => i.decode().catch(() => null)));
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
})()
"""

# How the thumbnails use the width: for every row of thumbnails (and of
# groups) but a container's last, how far its right end stays from the
# container's; the groups of one zoom that would fit on one row but are
# split; the thumbnails' sizes against the slider's box; the height of the
# event pictures.
LAYOUT = """
(() => {
  const rows = (items) => {
    const by = new Map();
    items.forEach(e => { const r = e.getBoundingClientRect(); if (!r.width) return;
      const k = Math.round(r.top); by.set(k, Math.max(by.get(k) || -1e9, r.right)); });
    return [...by.entries()].sort((a, b) => a[0] - b[0]).map(e => e[1]);
  };
  let gap = 0, where = '';
  const containers = [...document.querySelectorAll('main .grid, main .groups')];
  containers.forEach(c => {
    const right = c.getBoundingClientRect().right, ends = rows([...c.children]);
    ends.slice(0, -1).forEach(e => { if (right - e > gap) { gap = right - e; where = c.className +
      ' in ' + c.closest('section').id; } });
  });
  const still = document.createElement('style');
  still.textContent = '.grid>figure,.group{flex-grow:0!important}';
  document.head.appendChild(still);
  const natural = new Map();
  document.querySelectorAll('main figure').forEach(f => natural.set(f, f.getBoundingClientRect().width));
  still.remove();
  const split = [];
  document.querySelectorAll('main .group[data-one]').forEach(g => {
    const fs = [...g.querySelectorAll('figure')];
    const need = fs.reduce((a, f) => a + natural.get(f), 0) + 6 * (fs.length - 1);
    if (need <= g.parentElement.clientWidth &&
        new Set(fs.map(f => Math.round(f.getBoundingClientRect().top))).size > 1)
      split.push(g.querySelector('h3').textContent);
  });
  const ev = document.getElementById('events');
  const wide = [...document.querySelectorAll('body *')].filter(e => e.getBoundingClientRect().right > innerWidth + 1)
    .slice(0, 3).map(e => e.tagName + (e.id ? '#' + e.id : '') + '.' + e.className);
  return {gap, where, split, wide, scroll: document.documentElement.scrollWidth,
          total: document.getElementById('total').textContent,
          events: ev ? ev.getBoundingClientRect().height : 0,
          box: +document.getElementById('size').value,
          thumbs: [...document.querySelectorAll('main figure')].map(f => {
            const i = f.querySelector('img');
            return {name: f.dataset.name, w: +f.dataset.w, h: +f.dataset.h, tw: i.width, th: i.height,
                    one: !!f.closest('.group').dataset.one};
          })};
})()
"""


def whole_zoom(w, h, tw, th):
    """The zoom of a w x h picture shown tw x th, if it is a whole factor up or down."""
    if tw % w == 0 and th % h == 0 and tw // w == th // h:
        return tw // w, 1
    for d in range(2, max(w, h) + 1):
        if max(1, (w + d // 2) // d) == tw and max(1, (h + d // 2) // d) == th:
            return 1, d
    return None


def check_layout(page, width, prefix, total, failures):
    page.send("Emulation.setDeviceMetricsOverride",
              {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": False})
    page.js("window.scrollTo(0, 0)")
    page.js(ON_SCREEN_DECODED)
    page.screenshot("%s-%d-top.png" % (prefix, width))
    for box in (128, 64) if width == 800 else (128,):
        page.js("(() => { const s = document.getElementById('size'); s.value = %d;"
                " s.dispatchEvent(new Event('input')); })()" % box)
        got = page.js(LAYOUT)
        what = "%d px wide, size %d: " % (width, box)
        if got["gap"] > 1.5:
            failures.append(what + "a row of %s ends %.0f px before the right edge"
                            % (got["where"], got["gap"]))
        if got["scroll"] > width:
            failures.append(what + "the page is %d px wide: %s" % (got["scroll"], got["wide"]))
        if got["split"]:
            failures.append(what + "groups split although they fit: %s" % got["split"][:5])
        if got["total"] != "{:,} pictures".format(total):
            failures.append(what + "the header says %r" % got["total"])
        for t in got["thumbs"]:
            z = whole_zoom(t["w"], t["h"], t["tw"], t["th"])
            side = max(t["w"], t["h"])
            if z is None:
                failures.append(what + "%s: %dx%d shown %dx%d, no whole zoom"
                                % (t["name"], t["w"], t["h"], t["tw"], t["th"]))
            elif not t["one"] and z != ((box // side, 1) if side <= box else (1, -(-side // box))):
                failures.append(what + "%s: %dx%d shown %dx%d in a box of %d"
                                % (t["name"], t["w"], t["h"], t["tw"], t["th"], box))
        if width == 1400 and got["events"] > 2 * 900:
            failures.append(what + "the event pictures take %.0f px" % got["events"])
        print("%s event pictures %.0f px high" % (what, got["events"]))
        if box != 128:
            page.js("window.scrollTo(0, 0)")
            page.js(ON_SCREEN_DECODED)
            page.screenshot("%s-%d-small.png" % (prefix, width))
    page.js("(() => { const s = document.getElementById('size'); s.value = 128;"
            " s.dispatchEvent(new Event('input')); })()")
    if page.js("""(() => { const h = document.querySelector('section.set h3');
                     if (h) h.closest('section').scrollIntoView(); return !!h; })()"""):
        page.js(ON_SCREEN_DECODED)
        page.screenshot("%s-%d-groups.png" % (prefix, width))
    page.send("Emulation.setDeviceMetricsOverride",
              {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False})


SECTIONS = """
[...document.querySelectorAll('section.set')].map(s => ({
  id: s.id, hidden: s.hidden, count: s.querySelector('h2 .n').textContent,
  shown: [...s.querySelectorAll('figure')].filter(f => !f.hidden).length,
  all: s.querySelectorAll('figure').length}))
"""

SHOWN = """
[...document.querySelectorAll('main figure')].filter(f => f.offsetParent !== null)
  .map(f => f.dataset.name)
"""


def check(page_path, prefix, expected_counts, manifest=None, background_sets=()):
    from PIL import Image  # here, so that the benchmark can use this file without Pillow

    failures = []
    page_dir = pathlib.Path(page_path).resolve().parent
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if binary is None:
        print("Chromium is not installed (Debian: apt-get install chromium); "
              "the gallery was not checked in a browser", file=sys.stderr)
        return 77
    with tempfile.TemporaryDirectory(prefix="orvalis-chromium-") as profile:
        browser = Browser(binary, profile)
        try:
            page = Page(browser)
            page.navigate(pathlib.Path(page_path).resolve().as_uri())
            page.js(ON_SCREEN_DECODED)
            page.screenshot(prefix + "-top.png")

            seen = page.js(PICTURES)
            pictures = seen["pictures"]
            # A page many screens long must not have fetched its far end yet.
            screens = page.js("document.documentElement.scrollHeight / innerHeight")
            if screens > 8 and seen["early"] >= len(pictures):
                failures.append("all %d pictures of a page %.0f screens long loaded at once"
                                % (len(pictures), screens))
            if seen["lazy"] != len(pictures):
                failures.append("%d of %d thumbnails load lazily" % (seen["lazy"], len(pictures)))
            for p in pictures:
                path = page_dir / urllib.parse.unquote(p["src"])
                with Image.open(path) as img:
                    size = img.size
                    transparent = "transparency" in img.info or img.mode in ("RGBA", "LA")
                if p["nw"] <= 0 or (p["nw"], p["nh"]) != size:
                    failures.append("%s: decoded as %dx%d, the file is %dx%d"
                                    % (p["src"], p["nw"], p["nh"], size[0], size[1]))
                if whole_zoom(size[0], size[1], p["w"], p["h"]) is None:
                    failures.append("%s: thumbnail %dx%d is no whole multiple or fraction of %dx%d"
                                    % (p["src"], p["w"], p["h"], size[0], size[1]))
                if p["transparent"] != transparent:
                    failures.append("%s: transparent=%s on the page, %s in the file"
                                    % (p["src"], p["transparent"], transparent))
                if "%d \u00d7 %d" % size not in p["caption"] or p["name"] not in p["caption"]:
                    failures.append("%s: caption %r" % (p["src"], p["caption"]))

            sections = {s["id"]: s for s in page.js(SECTIONS)}
            for set_name, count in expected_counts.items():
                s = sections.get(set_name)
                if s is None:
                    failures.append("no section for %s" % set_name)
                elif s["all"] != count or s["count"] != "{:,}".format(count):
                    failures.append("%s: %d pictures, heading says %s, expected %d"
                                    % (set_name, s["all"], s["count"], count))
            extra = set(sections) - set(expected_counts)
            if extra:
                failures.append("unexpected sections: %s" % sorted(extra))

            # The filter: the bank (or the first letters) of the last
            # section's first picture narrows to its own names; a second word
            # narrows further; nonsense leaves nothing.
            names = [p["name"] for p in pictures]
            pick = next(p["name"] for p in pictures if p["section"] == pictures[-1]["section"])
            words = [pick[:6], pick[:6] + " " + pick[-7:-4], "zzz-no-such-picture"]
            shot = False
            for text in words:
                page.js("(() => { const b = document.getElementById('filter');"
                        " b.value = ''; b.focus(); b.select(); })()")
                page.type(text)
                shown = page.js(SHOWN)
                want = [n for n in names if all(w.lower() in n.lower() for w in text.split())]
                if shown != want:
                    failures.append("filter %r shows %d pictures, expected %d"
                                    % (text, len(shown), len(want)))
                for s in page.js(SECTIONS):
                    if s["hidden"] != (s["shown"] == 0):
                        failures.append("filter %r: section %s hidden=%s with %d shown"
                                        % (text, s["id"], s["hidden"], s["shown"]))
                    elif not s["hidden"] and s["count"] != (
                            "{:,}".format(s["all"]) if s["shown"] == s["all"]
                            else "{:,} / {:,}".format(s["shown"], s["all"])):
                        failures.append("filter %r: section %s says %s with %d of %d shown"
                                        % (text, s["id"], s["count"], s["shown"], s["all"]))
                if want and not shot:
                    page.js("window.scrollTo(0, 0)")
                    page.screenshot(prefix + "-filtered.png")
                    shot = True
            page.js("(() => { const b = document.getElementById('filter'); b.value = '';"
                    " b.dispatchEvent(new Event('input')); })()")
            if len(page.js(SHOWN)) != len(names):
                failures.append("clearing the filter does not bring every picture back")

            # Self-contained: the only requests are the page and files beside it.
            inside = page_dir.as_uri() + "/"
            requests = [e for e in browser.events if e.get("method") == "Network.requestWillBeSent"]
            if len(requests) < len(pictures):  # each picture is one request at least
                failures.append("only %d requests seen for %d pictures"
                                % (len(requests), len(pictures)))
            for event in requests:
                url = event["params"]["request"]["url"]
                if not url.startswith(inside) and not url.startswith("data:"):
                    failures.append("the page fetched %s" % url)
            browser.events = [e for e in browser.events
                              if e.get("method") != "Network.requestWillBeSent"]

            # For the eye: the first section with groups (field icons by sheet).
            if page.js("""(() => { const h = document.querySelector('section.set h3');
                             if (h) h.closest('section').scrollIntoView(); return !!h; })()"""):
                page.js(ON_SCREEN_DECODED)
                page.screenshot(prefix + "-groups.png")

            for width in (1400, 800):
                check_layout(page, width, prefix, len(pictures), failures)

            viewer_check.check(page, page_dir, pictures, manifest, background_sets, prefix,
                               failures)
            print("%d pictures in %d sections, %d decoded before scrolling"
                  % (len(pictures), len(sections), seen["early"]))
        except (RuntimeError, OSError) as e:
            failures.append(str(e))
        finally:
            browser.close()
    for f in failures[:50]:
        print("FAIL: " + f, file=sys.stderr)
    if len(failures) > 50:
        print("... and %d more" % (len(failures) - 50), file=sys.stderr)
    return 1 if failures else 0


def main():
    args, manifest, background_sets = sys.argv[1:], None, ()
    while args and args[0].startswith("--"):
        if args[0] == "--manifest":
            manifest = json.loads(pathlib.Path(args[1]).read_text())
        elif args[0] == "--background":
            background_sets = tuple(args[1].split(","))
        else:
            print("unknown option " + args[0], file=sys.stderr)
            return 2
        args = args[2:]
    page, prefix = args[0], args[1]
    counts = {}
    for arg in args[2:]:
        name, count = arg.split("=")
        counts[name] = int(count)
    return check(page, prefix, counts, manifest, background_sets)


if __name__ == "__main__":
    sys.exit(main())
