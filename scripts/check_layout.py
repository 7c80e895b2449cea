#!/usr/bin/env python3
"""The tree as its layout tables describe it: every tracked file in them, and each header of the
layers that declares a class declaring one named like the file. Given a build folder, also no
production function over 80 lines (clang-tidy, from its compile_commands.json).

    scripts/check_layout.py [BUILD_DIR]

The tables are those of LAYOUT below: a page and the heading of its section (None: the whole page).
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAYERS = ("common", "protocol", "model", "journal", "link", "session", "ui")
PRODUCTION = LAYERS + ("app", "tools")
MAX_FUNCTION_LINES = 80
# Where the layout tables are: moving them to another page is a change of this line.
LAYOUT = ("docs/developer.md", "## Layout")


def tracked():
    out = subprocess.check_output(["git", "ls-files"], cwd=ROOT, text=True)
    return [p for p in out.splitlines() if os.path.exists(os.path.join(ROOT, p))]


def layout_section():
    page, heading = LAYOUT
    text = open(os.path.join(ROOT, page), encoding="utf-8").read()
    if heading is None:
        return text
    # The section runs to the next heading of its level or above, outside code blocks.
    level = len(heading.split(" ")[0])
    lines = text.split("\n")
    start = lines.index(heading)
    fenced = False
    for end in range(start + 1, len(lines)):
        line = lines[end]
        if line.startswith(("```", "~~~")):
            fenced = not fenced
        m = re.match(r"^(#+) ", line)
        if not fenced and m and len(m.group(1)) <= level:
            return "\n".join(lines[start:end])
    return "\n".join(lines[start:])


def layout_entries():
    """Paths in backticks in the first column of the layout tables."""
    section = layout_section()
    entries = set()
    for line in section.splitlines():
        if not line.startswith("| `"):
            continue
        first = line.split("|")[1]
        previous = ""
        # "`a/B.h` `.cpp`": a token that starts with a dot names the previous file's sibling.
        for token in re.findall(r"`([^`]+)`", first):
            if token.startswith(".") and previous:
                token = os.path.splitext(previous)[0] + token
            entries.add(token)
            previous = token
    return entries


# Files a listed folder stands for: data, not code or build files.
DATA = re.compile(r".*\.(png|svg|ico|qrc|desktop|dict)$|^fuzz/[a-z-]*corpus/")


def check_listing(files, entries, faults):
    folders = {e for e in entries if e.endswith("/")}
    for path in files:
        if path in entries:
            continue
        if DATA.match(path) and os.path.dirname(path) + "/" in folders:
            continue
        faults.append(f"{LAYOUT[0]} layout: {path} is not listed")
    for e in sorted(entries):
        if not os.path.exists(os.path.join(ROOT, e)):
            faults.append(f"{LAYOUT[0]} layout: {e} is listed but not in the tree")


CLASS_RE = re.compile(r"^(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::[^;{]*)?\{", re.M)


def check_headers(files, faults):
    for path in files:
        if not path.endswith(".h") or path.split("/")[0] not in LAYERS:
            continue
        text = open(os.path.join(ROOT, path), encoding="utf-8").read()
        names = CLASS_RE.findall(text)
        stem = os.path.splitext(os.path.basename(path))[0]
        if names and stem not in names:
            faults.append(f"{path}: declares {', '.join(names)} but no {stem}")


def check_functions(compile_db, faults):
    """clang-tidy measures every function of the production code, members in class bodies too."""
    config = "{CheckOptions: [{key: readability-function-size.LineThreshold, value: %d}]}" % MAX_FUNCTION_LINES
    pattern = "%s/(%s)/" % (re.escape(ROOT), "|".join(PRODUCTION))
    out = subprocess.run(["run-clang-tidy", "-p", compile_db, "-j", "2", "-quiet",
                          "-checks=-*,readability-function-size", "-config=" + config, pattern],
                         cwd=ROOT, capture_output=True, text=True)
    lines = out.stdout.splitlines()
    for i, line in enumerate(lines):
        if "warning:" in line and "readability-function-size" in line:
            note = next((l for l in lines[i + 1:i + 4] if "lines including" in l), "")
            faults.append(line.split(" warning:")[0] + ": " + note.split("note: ")[-1])
    if out.returncode != 0 and not faults:
        faults.append("run-clang-tidy failed:\n" + out.stderr[-2000:])


def main():
    files = tracked()
    faults = []
    check_listing(files, layout_entries(), faults)
    check_headers(files, faults)
    # With a build folder's compile_commands.json also the length of every production function.
    if len(sys.argv) > 1:
        check_functions(os.path.abspath(sys.argv[1]), faults)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
