"""Checks the README and docs/ against the tree and the tool.

  docs_check.py links SOURCE_DIR
      every relative link of README.md and docs/*.md names a file that
      exists, and a #fragment names a heading of that file (as GitHub makes
      its anchors), so that moving a section cannot leave a link dangling;
  docs_check.py options SOURCE_DIR ORVALIS
      every subcommand `orvalis --help` lists has a section in
      docs/command-line.md, and that section names every long option the
      subcommand's --help shows, so that the reference cannot fall behind
      the tool.
"""
import pathlib
import re
import subprocess
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """The lines of a Markdown text outside fenced code blocks."""
    inside = False
    for line in text.splitlines():
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield line


def anchors(text):
    """The anchors GitHub gives the headings of a Markdown text."""
    seen = {}
    found = set()
    for line in prose_lines(text):
        match = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", match.group(1))
        slug = re.sub(r"[^\w\- ]", "", title.replace("`", "").lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def check_links(source):
    pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    broken = []
    for page in pages:
        for line in prose_lines(page.read_text(encoding="utf-8")):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # https:, mailto: and the like
                path, _, fragment = target.partition("#")
                file = (page.parent / path).resolve() if path else page
                where = f"{page.relative_to(source)}: {target}"
                if not file.exists():
                    broken.append(f"{where}: no such file")
                elif fragment and file.suffix == ".md" and fragment not in anchors(
                        file.read_text(encoding="utf-8")):
                    broken.append(f"{where}: no such heading")
    return broken


def help_text(orvalis, *args):
    return subprocess.run([orvalis, *args, "--help"], check=True, capture_output=True,
                          text=True).stdout


def check_options(source, orvalis):
    top = help_text(orvalis)
    listed = top.split("Subcommands:", 1)[1].split("\n\n", 1)[0]
    commands = re.findall(r"^  ([a-z]+) ", listed, re.MULTILINE)
    reference = (source / "docs" / "command-line.md").read_text(encoding="utf-8")
    sections = dict(re.findall(r"^## ([a-z]+)\n(.*?)(?=^## |\Z)", reference,
                               re.MULTILINE | re.DOTALL))
    missing = []
    if not commands:
        missing.append("orvalis --help lists no subcommand")
    for command in commands:
        if command not in sections:
            missing.append(f"docs/command-line.md has no section '## {command}'")
            continue
        options = set(re.findall(r"--[a-z][a-z0-9-]*", help_text(orvalis, command))) - {"--help"}
        for option in sorted(options):
            if not re.search(re.escape(option) + r"(?![a-z0-9-])", sections[command]):
                missing.append(f"docs/command-line.md, {command}: {option} not described")
    return missing


def main():
    mode, source = sys.argv[1], pathlib.Path(sys.argv[2]).resolve()
    faults = check_links(source) if mode == "links" else check_options(source, sys.argv[3])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
