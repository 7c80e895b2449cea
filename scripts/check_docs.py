#!/usr/bin/env python3
"""The docs kept true to the tree and the program.

    scripts/check_docs.py             links, shell blocks' marks, the guide's table of messages
    scripts/check_docs.py --messages  every text the program can show, where it is written
    scripts/check_docs.py --run BUILD the shell blocks marked "run", against BUILD's veldo-emu

Links: every link and picture of README.md, CONTRIBUTING.md, CHANGELOG.md and docs/ leads to a
tracked file, and a link to a section (#anchor) to a heading of that page: GitHub's anchor of its
text, or an <a id="..."></a> given in it.

Shell blocks (```sh, ```bash, ```bat, ...): the line before each says what becomes of its commands:
    <!-- commands: example -->   shown only (a real device, a display, root, a long build)
    <!-- commands: ci -->        each command is one that .ci/run or a script it starts runs
    <!-- commands: run -->       run by the ctest docs_commands (this script's --run) in a scratch
                                 folder with veldo-emu on a pseudo-terminal; "port=NAME" stands
                                 for it in the commands (port=ttyUSB0: ttyUSB0 and /dev/ttyUSB0)

Messages: every text of the window's and the command line's sources that is not a control's label
(the calls in LABEL_CALLS) appears in a table of the guide whose first column is "Сообщение", or
is listed in scripts/not_messages.txt with why it is no message. A text made of pieces is checked
piece by piece, so each piece appears in the row that shows the whole. An entry of that list that
no text needs is a fault too, so that the list stays the program's.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The operator's guide: its pages (one file, or every .md of a folder named here).
GUIDE = "docs/guide.ru.md"
NOT_MESSAGES = "scripts/not_messages.txt"
CI_FILE = ".ci/run"
# The sources of what the window and the command line show.
FRONT = ("common", "protocol", "model", "journal", "link", "session", "ui", "app", "tools/cli")
# Calls whose texts are a control's label, a tooltip, a caption or a help line, not a message.
LABEL_CALLS = {
    "setToolTip", "setAccessibleName", "setAccessibleDescription", "setWindowTitle",
    "setPlaceholderText", "setStatusTip", "setWhatsThis", "addAction", "addMenu", "QAction",
    "QMenu", "QGroupBox", "QLabel", "QPushButton", "QToolButton", "QCheckBox", "QRadioButton",
    "CreateButton", "NamedAction", "NavigationButton", "setTitle", "SetHint", "QueryValue",
    "AskWith", "getSaveFileName", "getOpenFileName", "setNameFilter", "add_option", "add_flag",
    "add_subcommand", "group", "type_name", "set_help_flag", "set_version_flag", "description",
    "footer", "label", "QCommandLineOption", "addButton", "Buddy",
}
# Calls that only carry a text on (a conversion): the call around them decides.
WRAPPERS = {"QStringLiteral", "QLatin1String", "QString", "fromUtf8", "FromUtf8", "fromLatin1",
            "W", "Words", "Wide", "Narrow", "tr", "std", "string", "QByteArray"}
SHELL_LANGS = {"sh", "bash", "shell", "console", "bat", "cmd", "powershell", "ps1"}
MARK_RE = re.compile(r"^<!--\s*commands:\s*(example|ci|run)\b([^>]*)-->\s*$")
CYRILLIC = re.compile("[\u0400-\u04ff]")


def tracked():
    out = subprocess.check_output(["git", "ls-files"], cwd=ROOT, text=True)
    return [p for p in out.splitlines() if os.path.exists(os.path.join(ROOT, p))]


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def doc_files(files):
    """The pages whose links are checked: the root's Markdown and everything under docs/."""
    return [p for p in files if p.endswith(".md") and ("/" not in p or p.startswith("docs/"))]


# --- Markdown: headings, anchors, links, blocks -----------------------------------------------

FENCE_RE = re.compile(r"^ {0,3}(```|~~~)\s*([^\s`]*)")
HEADING_RE = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
ID_RE = re.compile(r"<a\s+(?:id|name)\s*=\s*\"([^\"]+)\"\s*>\s*</a>")
LINK_RE = re.compile(r"(!?)\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HTML_LINK_RE = re.compile(r"<(?:a|img)\s[^>]*(?:href|src)\s*=\s*\"([^\"]+)\"")
CODE_SPAN_RE = re.compile(r"(`+)(.+?)\1")


def lines_outside_code(text):
    """(line number, line) of every line outside fenced blocks."""
    fence = None
    for n, line in enumerate(text.split("\n"), 1):
        m = FENCE_RE.match(line)
        if m and (fence is None or m.group(1) == fence):
            fence = m.group(1) if fence is None else None
            continue
        if fence is None:
            yield n, line


def blocks(text):
    """(line of the fence, language, lines, the line before) of every fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE_RE.match(lines[i])
        if not m:
            i += 1
            continue
        start, fence, lang = i, m.group(1), m.group(2).lower()
        i += 1
        body = []
        while i < len(lines) and not lines[i].lstrip().startswith(fence):
            body.append(lines[i])
            i += 1
        before = next((l for l in reversed(lines[:start]) if l.strip()), "")
        yield start + 1, lang, body, before.strip()
        i += 1


def rendered(text):
    """A heading's or a cell's text as it reads: inline marks and tags taken away."""
    text = ID_RE.sub("", text)
    text = re.sub(r"<[^>]+>", "", text)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = CODE_SPAN_RE.sub(lambda m: m.group(2).strip(), text)
    text = text.replace("\\|", "|").replace("**", "").replace("\\", "")
    return text


def slug(text):
    """GitHub's anchor of a heading (github-slugger): lower case, letters, digits, marks, '_' and
    '-' kept, each space a '-', everything else dropped. ui/GuideBrowser follows the same rule."""
    out = []
    for ch in rendered(text).strip().lower():
        if ch == " ":
            out.append("-")
        elif ch.isalnum() or ch in "_-" or unicodedata.category(ch).startswith("M"):
            out.append(ch)
    return "".join(out)


def anchors(text):
    found = set()
    for _, line in lines_outside_code(text):
        m = HEADING_RE.match(line)
        if m:
            base = slug(m.group(2))
            name, n = base, 0
            while name in found:
                n += 1
                name = f"{base}-{n}"
            found.add(name)
            found.update(ID_RE.findall(line))
    return found


def links(text):
    for n, line in lines_outside_code(text):
        line = CODE_SPAN_RE.sub("", line)
        for m in LINK_RE.finditer(line):
            yield n, m.group(3)
        for m in HTML_LINK_RE.finditer(line):
            yield n, m.group(1)


def check_links(pages, files, faults):
    present = set(files) | {os.path.dirname(p) for p in files}
    for page in pages:
        text = read(page)
        for n, target in links(text):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # the web, mail: not checked here
            path, _, frag = target.partition("#")
            resolved = page if not path else os.path.normpath(
                os.path.join(os.path.dirname(page), path))
            where = f"{page}:{n}: {target}"
            if resolved not in present:
                faults.append(f"{where}: no such file in the tree")
            elif frag and resolved.endswith(".md") and frag not in anchors(read(resolved)):
                faults.append(f"{where}: no section #{frag} in {resolved}")


# --- Shell blocks --------------------------------------------------------------------------

def commands(body):
    """The block's commands: continuation lines joined, comments and prompts taken away."""
    out, current = [], ""
    for line in body:
        stripped = line.strip()
        if not current and (not stripped or stripped.startswith(("#", "::", "REM "))):
            continue
        stripped = re.sub(r"^\$\s+", "", stripped)
        if stripped.endswith(("\\", "^")):
            current += stripped[:-1] + " "
            continue
        command = re.sub(r"\s+#\s.*$", "", current + stripped)
        out.append(" ".join(command.split()))
        current = ""
    return [c for c in out if c]


def ci_lines():
    """Every line CI runs: .ci/run and the scripts it starts."""
    lines = read(CI_FILE).splitlines()
    for script in sorted(set(re.findall(r"scripts/[\w.-]+\.sh", read(CI_FILE)))):
        if os.path.exists(os.path.join(ROOT, script)):
            lines += read(script).splitlines()
    return [" ".join(l.split()) for l in lines]


def check_blocks(pages, faults):
    ci = None
    for page in pages:
        for n, lang, body, before in blocks(read(page)):
            if lang not in SHELL_LANGS:
                continue
            mark = MARK_RE.match(before)
            if not mark:
                faults.append(f"{page}:{n}: shell block without <!-- commands: example|ci|run -->")
                continue
            if mark.group(1) != "ci":
                continue
            ci = ci if ci is not None else ci_lines()
            for command in commands(body):
                if not any(command in line for line in ci):
                    faults.append(f"{page}:{n}: \"{command}\" is marked ci, but CI does not run it")


# --- Messages ------------------------------------------------------------------------------

def literals(src):
    """(offset, text, innermost call) of every string literal of a C++ source, comments left out;
    literals side by side ("a" "b") are the one text the compiler makes of them."""
    out, calls, last_id, joined = [], [], None, False

    def add(offset, text):
        if joined and out:
            out[-1] = (out[-1][0], out[-1][1] + text, out[-1][2])
        else:
            out.append((offset, text, context(calls)))
    i, n = 0, len(src)
    ident = re.compile(r"[A-Za-z_]\w*")
    while i < n:
        if src.startswith("//", i):
            i = src.find("\n", i)
            i = n if i < 0 else i
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i)
            i = n if j < 0 else j + 2
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', src[i:i + 40])
        if raw:
            start = i + raw.end()
            end = src.index(")" + raw.group(1) + '"', start)
            add(i, src[start:end])
            i = end + len(raw.group(1)) + 2
            last_id, joined = None, True
            continue
        plain = re.match(r'(?:u8|u|U|L)?"', src[i:i + 3])
        if plain:
            j = i + plain.end()
            text = []
            while src[j] != '"':
                if src[j] == "\\":
                    text.append(src[j:j + 2])
                    j += 2
                else:
                    text.append(src[j])
                    j += 1
            add(i, unescape("".join(text)))
            i = j + 1
            last_id, joined = None, True
            continue
        c = src[i]
        if c == "'":
            j = i + 1
            while src[j] != "'":
                j += 2 if src[j] == "\\" else 1
            i = j + 1
            last_id, joined = None, False
            continue
        m = ident.match(src, i)
        if m:
            last_id, joined = m.group(0), False
            i = m.end()
            continue
        if c == "(":
            calls.append(last_id or "")
        elif c == ")" and calls:
            calls.pop()
        if not c.isspace():
            last_id, joined = None, False
        i += 1
    return out


def context(calls):
    names = [c for c in calls if c not in WRAPPERS]
    return names[-1] if names else ""


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)),
                  text)


def pieces(text):
    """The parts of a text the operator reads whole: split where arguments go in (%1)."""
    for part in re.split(r"%\d", text):
        part = " ".join(part.split()).strip(" .,:;!?()\"'«»—–-/|")
        if CYRILLIC.search(part):
            yield part


def program_texts(files):
    """(place, piece) of every text the window and the command line can show."""
    for path in files:
        if not path.endswith((".cpp", ".h")) or not path.startswith(tuple(f + "/" for f in FRONT)):
            continue
        src = read(path)
        for offset, text, call in literals(src):
            if call in LABEL_CALLS:
                continue
            line = src.count("\n", 0, offset) + 1
            for piece in pieces(text):
                yield f"{path}:{line}", piece


def guide_pages(files):
    if GUIDE.endswith(".md"):
        return [GUIDE]
    return sorted(p for p in files if p.startswith(GUIDE.rstrip("/") + "/") and p.endswith(".md"))


def message_rows(pages):
    """Each row of the guide's tables of messages, as it reads."""
    rows = []
    for page in pages:
        header = None
        for _, line in lines_outside_code(read(page)):
            if not line.startswith("|"):
                header = None
                continue
            cells = [rendered(c).strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            if header is None:
                header = cells
            elif header and header[0] == "Сообщение" and not re.match(r"^:?-+:?$", cells[0]):
                rows.append(" ".join(" | ".join(cells).split()))
    return rows


def not_messages():
    entries = []
    for n, line in enumerate(read(NOT_MESSAGES).splitlines(), 1):
        line = line.strip()
        if line and not line.startswith("#"):
            entries.append((n, line))
    return entries


def exempt(piece, entry):
    return piece.startswith(entry[:-1]) if entry.endswith("…") else piece == entry


def check_messages(files, faults):
    pages = guide_pages(files)
    rows = message_rows(pages)
    if not rows:
        faults.append(f"{GUIDE}: no table of messages (a table whose first column is \"Сообщение\")")
        return
    entries = not_messages()
    used = set()
    for place, piece in program_texts(files):
        if any(piece in row for row in rows):
            continue
        hits = [e for e in entries if exempt(piece, e[1])]
        if hits:
            used.update(hits)
            continue
        faults.append(f"{place}: \"{piece}\" is in neither the guide's table of messages "
                      f"({GUIDE}) nor {NOT_MESSAGES}")
    for n, entry in entries:
        if (n, entry) not in used:
            faults.append(f"{NOT_MESSAGES}:{n}: \"{entry}\" is not needed: no text of the program "
                          f"that the guide's tables lack is so")


# --- Running the blocks marked "run" ----------------------------------------------------------

def run_blocks(build, files):
    faults = []
    emu = os.path.join(build, "tools", "emulator", "veldo-emu")
    cli_dir = os.path.join(build, "tools", "cli")
    count = 0
    for page in doc_files(files):
        for n, lang, body, before in blocks(read(page)):
            mark = MARK_RE.match(before)
            if lang not in SHELL_LANGS or not mark or mark.group(1) != "run":
                continue
            count += 1
            options = dict(o.split("=", 1) for o in mark.group(2).split() if "=" in o)
            fault = run_block(page, n, body, options, emu, cli_dir)
            if fault:
                faults.append(fault)
    print(f"{count} blocks run")
    return faults


def run_block(page, n, body, options, emu, cli_dir):
    scratch = tempfile.mkdtemp(prefix="parmit-docs-")
    link = os.path.join(scratch, "line")
    device = subprocess.Popen([emu, "--link", link], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(link) and time.monotonic() < deadline:
            time.sleep(0.02)
        script = "\n".join(body)
        if "port" in options:
            name = os.path.basename(options["port"])
            script = re.sub(r"(?<![\w/])(?:/dev/)?" + re.escape(name) + r"(?![\w])", link, script)
        # The journal of every read and write the commands make stays in the scratch folder, not
        # in the user's own.
        env = dict(os.environ, PATH=cli_dir + os.pathsep + os.path.dirname(emu) + os.pathsep +
                   os.environ.get("PATH", ""), XDG_DATA_HOME=os.path.join(scratch, "data"))
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=scratch, env=env,
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            return (f"{page}:{n}: the block ended with status {done.returncode}\n{script}\n"
                    f"{done.stdout[-2000:]}{done.stderr[-2000:]}")
        return None
    finally:
        device.terminate()
        device.wait()
        shutil.rmtree(scratch, ignore_errors=True)


def main(argv):
    files = tracked()
    if argv[1:2] == ["--messages"]:
        for place, piece in program_texts(files):
            print(f"{place}\t{piece}")
        return 0
    if argv[1:2] == ["--run"] and len(argv) == 3:
        faults = run_blocks(os.path.abspath(argv[2]), files)
    elif len(argv) == 1:
        faults = []
        pages = doc_files(files)
        check_links(pages, files, faults)
        check_blocks(pages, faults)
        check_messages(files, faults)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
