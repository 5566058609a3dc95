"""The gallery page's viewer, as a user works it in Chromium (gallery_check.py runs it).

For the first picture of every section and a sprite frame: a click on the
thumbnail opens it at the largest whole zoom that fits; its palette shows as
many swatches as the file's palette (read by Pillow) has entries, each with
the file's colour, the entries its pixels use marked and entry 0 marked as
the background in the sets drawn over it (or where the file makes it
transparent); the offsets in DATA.0 and the links to the pictures of the
same palette and the same pixels are those the manifest gives (or said not
known when there is none), and a link opens its picture. A sprite frame's
flip-book plays its bank's frames in order, pauses, steps and plays again.
The arrow keys step through the pictures shown (under a filter too), + and -
zoom by one, Escape closes.
"""
import urllib.parse

# What the open viewer shows.
VIEW = """
(() => {
  const $ = id => document.getElementById(id);
  const img = $('view-img'), stage = document.querySelector('#view .stage').getBoundingClientRect();
  const sw = [...document.querySelectorAll('#swatches .sw')];
  const links = id => [...document.querySelectorAll('#' + id + ' a')].map(a => a.getAttribute('href'));
  return {hidden: $('view').hidden, name: $('view-name').textContent, src: img.getAttribute('src'),
          w: img.width, h: img.height, stage: [stage.width, stage.height],
          zoom: $('view-zoom').textContent,
          entries: sw.length, used: sw.filter(s => s.classList.contains('u')).map(s => +s.dataset.i),
          background: sw.filter(s => s.classList.contains('bg')).map(s => +s.dataset.i),
          colours: sw.map(s => s.querySelector('code').textContent),
          paletteHead: $('palette-head').textContent, where: $('view-where').textContent,
          shared: !$('view-shared').hidden, samePalette: links('same-palette'),
          samePixels: links('same-pixels'), flip: !$('view-flip').hidden,
          flipHead: $('flip-head').textContent, focus: document.activeElement.id ||
          document.activeElement.tagName};
})()
"""

# The flip-book's frames as it shows them, until it has moved `count` times
# (or 20 seconds, for a flip-book that does not move).
FLIP_MOVES = """
new Promise(resolve => {
  const img = document.getElementById('flip-img'), seen = [];
  const done = () => { watch.disconnect(); clearTimeout(stop); resolve(seen); };
  const watch = new MutationObserver(() => {
    seen.push([+img.dataset.at, img.getAttribute('src')]);
    if (seen.length >= %d) done();
  });
  const stop = setTimeout(done, 20000);
  watch.observe(img, {attributes: true, attributeFilter: ['data-at']});
})
"""

KEYS = {
    "ArrowRight": ("ArrowRight", 39), "ArrowLeft": ("ArrowLeft", 37), "Escape": ("Escape", 27),
    "+": ("Equal", 187), "-": ("Minus", 189), " ": ("Space", 32),
}


def press(page, key):
    code, vk = KEYS[key]
    for kind in ("keyDown", "keyUp"):
        page.send("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code,
                                             "windowsVirtualKeyCode": vk})


def click_element(page, selector):
    box = page.js("""(() => {
      const e = document.querySelector(%r);
      e.scrollIntoView({block: 'center'});
      const r = e.getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2};
    })()""" % selector)
    page.click(box["x"], box["y"])


def open_by_click(page, index):
    page.js("document.getElementById('view').hidden || document.getElementById('view-close').click()")
    page.js("""(() => { const f = document.querySelectorAll('main figure')[%d];
                         f.scrollIntoView({block: 'center'}); })()""" % index)
    box = page.js("""(() => { const r = document.querySelectorAll('main figure img')[%d]
                               .getBoundingClientRect();
                               return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()"""
                  % index)
    page.click(box["x"], box["y"])
    page.js("document.getElementById('view-img').decode().catch(() => null)")
    return page.js(VIEW)


def file_colours(path):
    """The palette as #RRGGBB without '#', the entries used, the transparent ones."""
    from PIL import Image
    with Image.open(path) as img:
        if img.mode != "P":
            return None
        rgb = img.getpalette()
        palette = ["%02X%02X%02X" % tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)]
        used = sorted(set(img.getdata()))
        clear = img.info.get("transparency")
        alpha = list(clear) if isinstance(clear, bytes) else (
            [255] * clear + [0] if isinstance(clear, int) else [])
        return palette, used, [i for i, a in enumerate(alpha) if a == 0]


def manifest_offsets(manifest):
    """path -> (pixels, palette), and each offset's paths."""
    by_path, by_pixels, by_palette = {}, {}, {}
    for f in manifest["files"]:
        by_path[f["path"]] = (f["pixels_offset"], f["palette_offset"])
        if f["pixels_offset"] is not None:
            by_pixels.setdefault(f["pixels_offset"], set()).add(f["path"])
        if f["palette_offset"] is not None:
            by_palette.setdefault(f["palette_offset"], set()).add(f["path"])
    return by_path, by_pixels, by_palette


def check_open(page, page_dir, picture, view, manifest, background_sets, failures):
    what = "viewer of %s: " % picture["name"]
    path = urllib.parse.unquote(picture["src"])
    if view["hidden"] or view["src"] != picture["src"] or picture["name"] != view["name"]:
        failures.append(what + "the click showed %r" % {k: view[k] for k in ("hidden", "src",
                                                                              "name")})
        return
    # The largest whole zoom that fits the stage (16 pixels spare), 1 at least, 32 at most.
    zoom = view["w"] // picture["nw"]
    fits = lambda z: z * picture["nw"] <= view["stage"][0] - 16 and \
        z * picture["nh"] <= view["stage"][1] - 16
    if view["w"] != zoom * picture["nw"] or view["h"] != zoom * picture["nh"] or \
            view["zoom"] != "%d\u00d7" % zoom or not 1 <= zoom <= 32 or \
            (zoom > 1 and not fits(zoom)) or (zoom < 32 and fits(zoom + 1)):
        failures.append(what + "shown %dx%d (%s) of %dx%d on a stage of %s"
                        % (view["w"], view["h"], view["zoom"], picture["nw"], picture["nh"],
                           view["stage"]))

    colours = file_colours(page_dir / path)
    if colours is None:
        if view["entries"] != 0 or not view["paletteHead"].startswith("No palette"):
            failures.append(what + "%d swatches for a picture without palette (%r)"
                            % (view["entries"], view["paletteHead"]))
    else:
        palette, used, clear = colours
        background = sorted(set(([0] if picture["section"] in background_sets or 0 in clear
                                 else [])))
        if view["entries"] != len(palette) or view["colours"] != palette:
            failures.append(what + "%d swatches %s..., the file's palette has %d: %s..."
                            % (view["entries"], view["colours"][:4], len(palette), palette[:4]))
        if view["used"] != used:
            failures.append(what + "entries marked used %s, the pixels use %s"
                            % (view["used"], used))
        if view["background"] != background:
            failures.append(what + "entries marked background %s, expected %s"
                            % (view["background"], background))
        head = "%d entries, %d used" % (len(palette), len(used))
        if head not in view["paletteHead"]:
            failures.append(what + "palette heading %r, expected %r" % (view["paletteHead"], head))

    if manifest is None:
        if "not known" not in view["where"] or view["shared"]:
            failures.append(what + "offsets %r and shared=%s with no records"
                            % (view["where"], view["shared"]))
        return
    by_path, by_pixels, by_palette = manifest
    pixels, palette = by_path[path]
    want = ["0x%08X" % pixels] + (["0x%08X" % palette] if palette is not None else ["none"])
    if any(w not in view["where"] for w in want):
        failures.append(what + "offsets %r, the manifest: %s" % (view["where"], want))
    for name, by, offset in (("palette", by_palette, palette), ("pixels", by_pixels, pixels)):
        got = sorted(urllib.parse.unquote(h) for h in view["same" + name.capitalize()])
        expected = sorted(by.get(offset, set()) - {path}) if offset is not None else []
        if got != expected:
            failures.append(what + "same %s: %d links %s..., the manifest: %d %s..."
                            % (name, len(got), got[:3], len(expected), expected[:3]))


def check_flip(page, index, frames, prefix, failures):
    """The flip-book of a picture whose group (its bank's frames) is `frames` (srcs in order)."""
    what = "flip-book of frame %d of %d: " % (index, len(frames))
    page.js("""(() => { const s = document.getElementById('flip-speed'); s.value = 30;
                        s.dispatchEvent(new Event('input')); })()""")
    if page.js("document.getElementById('flip-play').getAttribute('aria-pressed')") == "true":
        click_element(page, "#flip-play")
    start = page.js("+document.getElementById('flip-img').dataset.at")
    seen = page.js(FLIP_MOVES % (len(frames) + 1))
    at = start
    for step, src in seen:
        at = (at + 1) % len(frames)
        if step != at or src != frames[at]:
            failures.append(what + "moved to frame %d (%s), expected %d (%s)"
                            % (step, src, at, frames[at]))
            break
    if len(seen) < len(frames) + 1:
        failures.append(what + "moved %d times in 20 seconds at 30 frames a second" % len(seen))
    page.screenshot(prefix + "-viewer-frame.png")

    click_element(page, "#flip-play")  # pause
    paused = page.js("""(async () => {
      const img = document.getElementById('flip-img'), at = +img.dataset.at;
      await new Promise(r => setTimeout(r, 500));  // 15 frames at the speed set
      return {before: at, after: +img.dataset.at,
              pressed: document.getElementById('flip-play').getAttribute('aria-pressed')};
    })()""")
    if paused["before"] != paused["after"] or paused["pressed"] != "true":
        failures.append(what + "paused, it went on: %r" % paused)
    click_element(page, "#flip-next")
    stepped = page.js("+document.getElementById('flip-img').dataset.at")
    if stepped != (paused["after"] + 1) % len(frames):
        failures.append(what + "a step from frame %d went to %d" % (paused["after"], stepped))
    page.js("document.getElementById('view').focus()")
    press(page, " ")
    if page.js("document.getElementById('flip-play').getAttribute('aria-pressed')") != "false":
        failures.append(what + "the space bar did not play it again")
    if not page.js(FLIP_MOVES % 1):
        failures.append(what + "it does not move after the space bar")


def check_keys(page, pictures, failures):
    """Arrow keys, zoom keys and Escape, without and with a filter."""
    names = [p["name"] for p in pictures]
    view = open_by_click(page, 0)
    zoom = view["w"] // pictures[0]["nw"]
    press(page, "-")
    smaller = page.js(VIEW)["w"]
    press(page, "+")
    if smaller != max(zoom - 1, 1) * pictures[0]["nw"] or page.js(VIEW)["w"] != view["w"]:
        failures.append("keys: - and + zoom %s from %dx to %d then %d px"
                        % (names[0], zoom, smaller, page.js(VIEW)["w"]))
    for key, want in (("ArrowRight", 1), ("ArrowRight", 2), ("ArrowLeft", 1), ("ArrowLeft", 0),
                      ("ArrowLeft", 0)):
        press(page, key)
        got = page.js(VIEW)["name"]
        if got != names[want]:
            failures.append("keys: %s shows %s, expected %s" % (key, got, names[want]))
    press(page, "Escape")
    view = page.js(VIEW)
    if not view["hidden"] or view["focus"] != "A":
        failures.append("keys: Escape leaves the viewer %s, focus on %s"
                        % ("open" if not view["hidden"] else "closed", view["focus"]))

    # Under a filter the arrows step through the pictures shown only.
    word = names[-1][:6]
    page.js("""(() => { const b = document.getElementById('filter'); b.value = %r;
                        b.dispatchEvent(new Event('input')); })()""" % word)
    shown = [i for i, n in enumerate(names) if word.lower() in n.lower()]
    view = open_by_click(page, shown[0])
    for want in shown[1:3]:
        press(page, "ArrowRight")
        got = page.js(VIEW)["name"]
        if got != names[want]:
            failures.append("keys under filter %r: ArrowRight shows %s, expected %s"
                            % (word, got, names[want]))
    press(page, "Escape")
    page.js("""(() => { const b = document.getElementById('filter'); b.value = '';
                        b.dispatchEvent(new Event('input')); })()""")


def check(page, page_dir, pictures, manifest, background_sets, prefix, failures):
    offsets = manifest_offsets(manifest) if manifest is not None else None
    first = {}
    for i, p in enumerate(pictures):
        first.setdefault(p["section"], i)
    groups = page.js("""[...document.querySelectorAll('main figure')].map(f => {
      const g = f.closest('.group');
      return g.dataset.frames ? [...g.querySelectorAll('figure a')].map(a => a.getAttribute('href'))
                              : null; })""")
    frame = next((i for i, g in enumerate(groups) if g and len(g) > 1), None)
    chosen = sorted(set(first.values()) | ({frame} if frame is not None else set()))
    palette_shot = False
    for i in chosen:
        view = open_by_click(page, i)
        check_open(page, page_dir, pictures[i], view, offsets, background_sets, failures)
        if view["flip"] != (groups[i] is not None):
            failures.append("viewer of %s: flip-book shown=%s" % (pictures[i]["name"], view["flip"]))
        if i == frame:
            if "%d" % len(groups[i]) not in view["flipHead"]:
                failures.append("flip-book of %s: heading %r for %d frames"
                                % (pictures[i]["name"], view["flipHead"], len(groups[i])))
            check_flip(page, i, groups[i], prefix, failures)
        elif not palette_shot and view["entries"] >= 256:
            page.screenshot(prefix + "-viewer-palette.png")
            palette_shot = True
        # A link to a picture of the same pixels (or palette) opens that one.
        link = next(iter(view["samePixels"] + view["samePalette"]), None)
        if link is not None:
            click_element(page, '#view-info a[href="%s"]' % link)
            got = page.js(VIEW)
            if got["src"] != link or got["hidden"]:
                failures.append("viewer of %s: the link to %s opened %s"
                                % (pictures[i]["name"], link, got["src"]))
    page.js("document.getElementById('view').hidden || document.getElementById('view-close').click()")
    check_keys(page, pictures, failures)
