#!/usr/bin/env python3
"""parmit214-cli.exe under Wine against veldo-emu on a pseudo-terminal, beside the Linux build.

Wine's COM7 and COM8 lead to links in --com-dir (the build's Wine prefix names them), which the
emulators started here make: COM7 a device that answers, COM8 one that stays silent. Every
command runs through Windows' port and through Linux's, and must send the same requests, end
with the same status and print the same UTF-8 text.
"""
import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
RUN_TIMEOUT_S = 60  # a generous bound for one command under Wine

# The emulated device's configuration, as read --json gives it, and the same with a change on
# the first side.
ORIGINAL = {"id": 12345, "hoses": [
    {"addr": 1, "mode": 1, "params": [{"code": 64, "value": "2"}]},
    {"addr": 2, "mode": 1, "params": [{"code": 64, "text": "1 табло"}]}]}
CHANGED = {"id": 12345, "hoses": [
    {"addr": 1, "mode": 1, "params": [{"code": 64, "value": "1"}]},
    {"addr": 2, "mode": 1, "params": [{"code": 64, "text": "1 табло"}]}]}


class Emulator:
    """veldo-emu on a pseudo-terminal, with a link to it and a trace of what crossed the line."""

    def __init__(self, work, link, extra=()):
        self.trace = os.path.join(work, os.path.basename(link) + "-trace.jsonl")
        self.proc = subprocess.Popen(
            [ARGS.emu, "--trace", self.trace, "--link", link, *extra],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        if not ready:
            self.stop()
            raise RuntimeError("veldo-emu did not name its terminal in time")
        self.pty = self.proc.stdout.readline().decode().strip()
        if not self.pty:
            raise RuntimeError("veldo-emu ended before naming its terminal")

    def requests(self):
        """The bytes of every request received so far, in hex."""
        if not os.path.exists(self.trace):
            return []
        with open(self.trace, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.endswith("\n")]
        return [e["hex"] for e in entries if e["dir"] == "rx"]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def run(command, args, cwd):
    start = time.monotonic()
    r = subprocess.run([*command, *args], cwd=cwd, capture_output=True, timeout=RUN_TIMEOUT_S,
                       stdin=subprocess.DEVNULL)
    # A Windows program's text streams end lines with CR LF.
    return (r.returncode, r.stdout.replace(b"\r\n", b"\n").decode("utf-8"),
            r.stderr.replace(b"\r\n", b"\n").decode("utf-8"), time.monotonic() - start)


def windows(args, cwd):
    return run([ARGS.wine, ARGS.cli_exe], args, cwd)


def linux(args, cwd):
    return run([ARGS.cli], args, cwd)


class CliUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="cli-wine-", dir=ARGS.com_dir)
        # The Linux runs keep their device journal here (the Windows ones in the prefix's
        # %APPDATA%), not in the user's data folder.
        os.environ["XDG_DATA_HOME"] = os.path.join(cls.work, "data")
        for name, config in (("original.json", ORIGINAL), ("changed.json", CHANGED)):
            with open(os.path.join(cls.work, name), "w", encoding="utf-8") as f:
                json.dump(config, f, ensure_ascii=False)
        cls.device = Emulator(cls.work, os.path.join(ARGS.com_dir, "com7"))
        cls.silent = Emulator(cls.work, os.path.join(ARGS.com_dir, "com8"),
                              ["--silent-id", "12345"])

    @classmethod
    def tearDownClass(cls):
        cls.device.stop()
        cls.silent.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_ports_listsTheLinkedComPort(self):
        status, out, err, _ = windows(["ports"], self.work)
        self.assertEqual(status, 0, err)
        self.assertIn("COM7", out.split("\n"))
        # The same list as JSON, each port with what the system tells of its adapter.
        status, out, err, _ = windows(["ports", "--json"], self.work)
        self.assertEqual(status, 0, err)
        ports = json.loads(out)
        self.assertIn("COM7", [p["port"] for p in ports])
        for port in ports:
            self.assertIn("friendlyName", port)

    def test_commands_sendWhatLinuxSends_andEndAlike(self):
        # command, the emulator it talks to, status, what stdout and stderr hold
        cases = [
            (["read-id"], "device", 0, "12345\n1.23\n", ""),
            (["read", "--json"], "device", 0, '"id": 12345', ""),
            (["read"], "device", 0, "Количество табло на сторону", ""),
            (["write", "--from", "changed.json"], "device", 0, "Конфигурация записана\n", ""),
            (["diff", "--from", "changed.json"], "device", 0, "", ""),
            (["diff", "--from", "original.json"], "device", 1, "Количество табло на сторону", ""),
            # The whole timeout passes before a silent device is given up.
            (["read-id", "--timeout", "1500"], "silent", 3, "", "Устройство не отвечает"),
            (["send", "--addr", "1", "6"], "device", 0, "00012345670000000150\n", ""),
            (["send", "--addr", "1", "--timeout", "1500", "N@"], "silent", 3, "",
             "Устройство не отвечает\nПроверьте ID-номер"),
            (["scan", "--to", "3", "--timeout", "200"], "device", 0,
             "1\t00012345670000000150\n2\t", "Опрошены адреса 1–3: ответили 1, 2\n"),
        ]
        for args, which, status, out_part, err_part in cases:
            with self.subTest(args=args, device=which):
                emu = self.device if which == "device" else self.silent
                com = "COM7" if which == "device" else "COM8"
                before = len(emu.requests())
                win = windows([*args, "--port", com], self.work)
                lin = linux([*args, "--port", emu.pty], self.work)
                self.assertEqual(win[0], status, win[2])
                self.assertEqual(lin[0], status, lin[2])
                self.assertIn(out_part, win[1])
                self.assertIn(err_part, win[2])
                self.assertEqual(win[1], lin[1])
                if which == "silent":
                    self.assertGreaterEqual(win[3], 1.5)
                if which == "device":
                    self.assertEqual(win[2], lin[2])
                else:
                    # The messages name the port, which differs.
                    self.assertEqual(win[2].replace("COM8", emu.pty), lin[2])
                # Both programs have ended, but the emulator may not have read the last request
                # of an attempt nobody answers yet: wait until the two halves can be compared.
                deadline = time.monotonic() + 10
                while True:
                    sent = emu.requests()[before:]
                    half = len(sent) // 2
                    if (sent and len(sent) % 2 == 0 and sent[:half] == sent[half:]) or \
                            time.monotonic() > deadline:
                        break
                    time.sleep(0.02)
                self.assertTrue(sent, "nothing reached the line")
                self.assertEqual(sent[:half], sent[half:], "Windows' requests, then Linux'")

    def test_journal_holdsTheReadJustMade(self):
        status, _, err, _ = windows(["read", "--id", "12345", "--port", "COM7"], self.work)
        self.assertEqual(status, 0, err)
        status, out, err, _ = windows(["journal", "--id", "12345", "--json"], self.work)
        self.assertEqual(status, 0, err)
        newest = json.loads(out)["records"][0]
        self.assertEqual((newest["action"], newest["port"], newest["id"]), ("read", "COM7", 12345))

    def test_missingPort_namesWindowsErrorNumber(self):
        status, out, err, _ = windows(["read-id", "--port", "COM9"], self.work)
        self.assertEqual((status, out), (3, ""))
        # The message, then what to do about it.
        self.assertEqual(err, "Не могу открыть COM порт COM9 (win error code: 2)\n"
                              "Такого порта нет: проверьте, подключен ли адаптер, и выберите порт "
                              "из списка\n")
        self.assertEqual(linux(["read-id", "--port", "/dev/nonexistent-tty"], self.work)[0], 3)

    def test_version_printedAndInTheFileVersionResource(self):
        status, out, err, _ = windows(["version"], self.work)
        self.assertEqual((status, out), (0, ARGS.version + "\n"), err)
        resources = subprocess.run([ARGS.windres, "-i", ARGS.cli_exe, "-O", "rc"],
                                   capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
        self.assertEqual(resources.returncode, 0, resources.stderr)
        lines = [line.strip() for line in resources.stdout.splitlines()]
        self.assertIn("FILEVERSION " + ARGS.version.replace(".", ", "), lines)
        self.assertIn('VALUE "FileVersion", "%s"' % ARGS.version, lines)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--wine", "--cli-exe", "--cli", "--emu", "--com-dir", "--windres",
                   "--version"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
