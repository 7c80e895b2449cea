#!/usr/bin/env python3
"""parmit214-cli's manual page and bash completion held against its own --help.

Every command --help lists is described in the manual page and offered by the completion; every
option of a command's --help is in the manual page and offered after that command, and the
completion offers no option the command does not take; every exit status --help lists is in the
manual page's EXIT STATUS, and no other.
"""
import argparse
import re
import subprocess
import sys
import unittest

ARGS = None
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def cli_help(*command):
    return subprocess.run([ARGS.cli, *command, "--help"], capture_output=True, text=True,
                          check=True, timeout=30).stdout


def section(text, heading):
    """The lines of a --help section: after "heading:" up to the next blank line."""
    lines = text.split("\n")
    start = lines.index(heading + ":") + 1
    out = []
    for line in lines[start:]:
        if not line.strip():
            break
        out.append(line)
    return out


def help_commands():
    return [line.split()[0] for line in section(cli_help(), "Команды")]


def help_options(command):
    """The long options of a command's --help, and its short ones."""
    longs, shorts = set(), set()
    for line in section(cli_help(command), "Параметры"):
        words = line.split()[0].split(",")
        for word in words:
            (longs if word.startswith("--") else shorts).add(word)
    return longs, shorts


def help_statuses():
    return {line.split()[0] for line in section(cli_help(), "Коды завершения")
            if re.match(r"^  \S", line)}


def man_sections():
    with open(ARGS.man, encoding="utf-8") as f:
        text = f.read().replace("\\-", "-")
    parts = re.split(r"^\.SH (.+)$", text, flags=re.M)
    return {parts[i].strip('"'): parts[i + 1] for i in range(1, len(parts), 2)}


def tagged(text):
    """The ".B word" lines that follow each ".TP" of a section."""
    return re.findall(r"^\.TP\n\.B (\S+)", text, flags=re.M)


def offered(words):
    """What the completion offers after the words typed (the last one being completed)."""
    line = " ".join(["parmit214-cli", *words])
    script = f"""source {BASH_COMPLETION}
source {ARGS.completion}
COMP_WORDS=(parmit214-cli {" ".join(words)}); COMP_CWORD={len(words)}
[ -z "{words[-1]}" ] && COMP_WORDS+=("")
COMP_LINE="{line}"; COMP_POINT=${{#COMP_LINE}}
_parmit214_cli; printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    out = subprocess.run(["bash", "-c", script], capture_output=True, text=True, check=True,
                         timeout=30).stdout
    return {w for w in out.split("\n") if w}


class CliPagesTest(unittest.TestCase):
    def test_everyCommand_isInTheManualAndTheCompletion(self):
        commands = help_commands()
        self.assertIn("journal", commands)
        self.assertEqual(set(tagged(man_sections()["COMMANDS"])), set(commands))
        synopsis = man_sections()["SYNOPSIS"]
        for command in commands:
            self.assertIn(f".B parmit214-cli {command}\n", synopsis, command)
        self.assertEqual(offered([""]), set(commands) | {"--help", "--version"})

    def test_everyOption_isInTheManual_andOfferedAfterItsCommandOnly(self):
        options = man_sections()["OPTIONS"]
        for command in help_commands():
            with self.subTest(command=command):
                longs, shorts = help_options(command)
                for option in longs | shorts:
                    described = re.search(rf"(?m)^\.B[IR]? .*{re.escape(option)}\b", options)
                    self.assertTrue(described, f"{command} {option} is not in OPTIONS")
                self.assertEqual(offered([command, "--"]), longs)

    def test_everyExitStatus_isInTheManual(self):
        statuses = help_statuses()
        self.assertTrue({"4", "5", "128+N"} <= statuses, statuses)
        self.assertEqual(set(tagged(man_sections()["EXIT STATUS"])), statuses)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--completion", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
