#!/usr/bin/env python3
"""The Windows releases as a technician meets them, under Wine in a fresh Russian prefix.

A prefix of its own with a Russian Windows (code page 1251, locale 0419), COM5 linked to
veldo-emu's terminal. An older version's installer (the same files and one more, under an
older version number) installs silently into a folder whose name has spaces and Cyrillic letters; the
installed window starts and stores its port, the installed command line reads and writes the
emulated device with file names in Cyrillic and Japanese; the release's installer then upgrades
it in place, the older version's extra file gone, and the stored port stays; the uninstaller removes every program file and leaves
the settings. A per-user install goes to the user's profile and key. The portable folder keeps
its settings in the INI file beside the program and leaves the registry as it was after a read
in the window and a changed port.
"""
import argparse
import json
import re
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ARGS = None
RUN_TIMEOUT_S = 120  # a generous bound for one program under Wine
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Parmit214"
SETTINGS_KEY = r"Software\Veldo\Parmit214"
INSTALL_DIR = r"C:\Program Files\Пармит 214"
PROGRAM_FILES = ["Parmit214.exe", "parmit214-cli.exe", "Qt6Core.dll", "platforms/qwindows.dll",
                 "Uninstall.exe"]
OLD_ONLY = "old-only.dll"
CONFIG = {"id": 12345, "hoses": [
    {"addr": 1, "mode": 1, "params": [{"code": 64, "value": "1"}]},
    {"addr": 2, "mode": 1, "params": [{"code": 64, "value": "1"}]}]}


class Prefix:
    """A Wine prefix of the test's own with a Russian locale, its server kept up meanwhile."""

    def __init__(self, work, com5):
        self.dir = os.path.join(work, "prefix")
        locales = os.path.join(work, "locales")
        os.makedirs(locales)
        subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8",
                        os.path.join(locales, "ru_RU.UTF-8")], check=True)
        self.env = dict(os.environ, WINEPREFIX=self.dir, WINEDEBUG="-all", LOCPATH=locales,
                        LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env.pop("WINEPATH", None)
        quiet = {"env": self.env, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                 "stderr": subprocess.DEVNULL, "timeout": RUN_TIMEOUT_S}
        subprocess.run([ARGS.wine, "wineboot", "-i"], check=True, **quiet)
        # COM5 as the system lists it (the window selects only listed ports): Wine's mount
        # manager makes it from this value as its session starts.
        subprocess.run([ARGS.wine, "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM5",
                        "/d", com5, "/f"], check=True, **quiet)
        subprocess.run([ARGS.wineserver, "-w"], **quiet)
        # One session for the whole run, its services started with their output going nowhere:
        # one started by a program would keep that program's pipes open.
        subprocess.run([ARGS.wineserver, "-p"], **quiet)
        subprocess.run([ARGS.wine, "wineboot"], **quiet)

    def path(self, windows_path):
        """The Linux path of a path on drive C."""
        assert windows_path[:3].upper() == "C:\\", windows_path
        return os.path.join(self.dir, "drive_c", *windows_path[3:].split("\\"))

    def run(self, *args, cwd=None):
        r = subprocess.run([ARGS.wine, *args], env=self.env, cwd=cwd, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT_S)
        return (r.returncode, r.stdout.replace(b"\r\n", b"\n").decode("utf-8", "replace"),
                r.stderr.replace(b"\r\n", b"\n").decode("utf-8", "replace"))

    def cmd(self, line):
        """A command line passed on as it is: NSIS takes /D= only unquoted."""
        return self.run("cmd", "/c", line)

    def query(self, key):
        """The values of a registry key as {name: text}; None when there is no key. Exported to a
        file, which is UTF-16 whatever the console's code page."""
        exported = os.path.join(self.dir, "query.reg")
        rc, _, _ = self.run("reg", "export", key, windows_path(exported), "/y")
        if rc != 0:
            return None
        with open(exported, encoding="utf-16") as f:
            lines = f.read().splitlines()
        os.remove(exported)
        values = {}
        for line in lines:
            m = re.match(r'^"(.*)"=(?:"(.*)"|(dword:[0-9a-f]{8}))$', line)
            if m:
                values[m.group(1)] = (m.group(2).replace("\\\\", "\\") if m.group(2) is not None
                                      else m.group(3))
            if line.startswith("[") and line.rstrip("]").count("\\") > key.count("\\"):
                break  # a subkey's values follow
        return values

    def stop(self):
        subprocess.run([ARGS.wineserver, "-k"], env=self.env, timeout=RUN_TIMEOUT_S)


class Emulator:
    """veldo-emu on a pseudo-terminal, with a link to it."""

    def __init__(self, link):
        self.proc = subprocess.Popen([ARGS.emu, "--link", link], stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        if not ready or not self.proc.stdout.readline().strip():
            self.stop()
            raise RuntimeError("veldo-emu did not name its terminal in time")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def wait_for(condition, what, timeout_s=60):
    deadline = time.monotonic() + timeout_s
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("not within %d s: %s" % (timeout_s, what))
        time.sleep(0.2)


def windows_path(linux_path):
    return "Z:" + linux_path.replace("/", "\\")


class Releases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="parmit-release-")
        com5 = os.path.join(cls.work, "com5")
        cls.prefix = Prefix(cls.work, com5)
        cls.emu = Emulator(com5)
        # The older version: the same files and one the release no longer has, an older number;
        # zlib, as it only has to install.
        lists = os.path.join(cls.work, "old-lists")
        os.makedirs(lists)
        with open(os.path.join(cls.work, OLD_ONLY), "w") as f:
            f.write("a file only the older version installs\n")
        for name, extra in [("install.nsh", 'SetOutPath "$INSTDIR"\nFile "%s"\n'
                             % os.path.join(cls.work, OLD_ONLY)),
                            ("uninstall.nsh", 'Delete "$INSTDIR\\%s"\n' % OLD_ONLY)]:
            with open(os.path.join(ARGS.lists, name)) as f:
                text = f.read()
            with open(os.path.join(lists, name), "w") as f:
                f.write(text + extra)
        cls.old_setup = os.path.join(cls.work, "Parmit214-0.9.0.0-win64-setup.exe")
        subprocess.run([ARGS.makensis, "-V2", "-INPUTCHARSET", "UTF8", "-XSetCompressor /FINAL zlib",
                        "-DFILES=" + lists, "-DICON=" + ARGS.icon, "-DVERSION=0.9.0.0",
                        "-DOUTFILE=" + cls.old_setup, ARGS.nsi], check=True, timeout=300)

    @classmethod
    def tearDownClass(cls):
        cls.emu.stop()
        cls.prefix.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed(self, name):
        return os.path.join(self.prefix.path(INSTALL_DIR), *name.split("/"))

    def window_stores_port(self, folder, port_args):
        """The window started from folder, drawn once and closed: its exit status."""
        rc, out, err = self.prefix.run(os.path.join(folder, "Parmit214.exe"), *port_args,
                                       "--first-paint", "-platform", "offscreen",
                                       cwd=folder)
        self.assertEqual(rc, 0, err)
        self.assertRegex(out, r"(?m)^first-paint [0-9]+")

    def test_1_olderVersion_installsSilentlyIntoAFolderWithSpacesAndCyrillic(self):
        rc, _, err = self.prefix.cmd(windows_path(self.old_setup) + " /S /D=" + INSTALL_DIR)
        self.assertEqual(rc, 0, err)
        for name in PROGRAM_FILES + [OLD_ONLY]:
            self.assertTrue(os.path.isfile(self.installed(name)), name)
        self.assertFalse(os.path.exists(self.installed("Parmit214.portable")))
        entry = self.prefix.query("HKLM\\" + UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no Add/Remove Programs entry")
        self.assertEqual(entry["DisplayVersion"], "0.9.0.0")
        self.assertEqual(entry["Publisher"], "Veldo")
        self.assertEqual(entry["InstallLocation"], INSTALL_DIR)
        menu = self.prefix.path(r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Parmit214")
        self.assertTrue(os.path.isfile(os.path.join(menu, "Parmit214.lnk")))
        self.assertTrue(os.path.isfile(os.path.join(menu, "Командная строка Parmit214.lnk")))

    def test_2_installedPrograms_startAndReadTheDeviceOnCom5(self):
        self.window_stores_port(self.installed(""), ["--port", "COM5"])
        settings = self.prefix.query("HKLM\\" + SETTINGS_KEY)
        self.assertEqual(settings["Port"], "COM5")

        cli = self.installed("parmit214-cli.exe")
        folder = os.path.join(self.work, "файлы")
        os.makedirs(folder, exist_ok=True)
        rc, out, err = self.prefix.run(cli, "read", "--port", "COM5", "--json", cwd=folder)
        self.assertEqual(rc, 0, err)
        self.assertEqual(json.loads(out)["id"], 12345)
        # The ANSI code page is 1251 here: the names must reach the program whole all the same.
        for name in ["конфиг.json", "日本.json"]:
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                json.dump(CONFIG, f, ensure_ascii=False)
        rc, out, err = self.prefix.run(cli, "write", "--port", "COM5", "--from", "конфиг.json",
                                       cwd=folder)
        self.assertEqual((rc, out, err), (0, "Конфигурация записана\n", ""))
        rc, out, err = self.prefix.run(cli, "diff", "--port", "COM5", "--from", "日本.json",
                                       cwd=folder)
        self.assertEqual((rc, out, err), (0, "", ""))
        rc, _, err = self.prefix.run(cli, "diff", "--port", "COM5", "--from", "нет.json",
                                     cwd=folder)
        self.assertEqual(rc, 2)
        self.assertIn("нет.json", err)

        # Without the manifest the name reaches argv in code page 1251, which the program takes
        # for UTF-8: the conversion's exception must end the run with its words and status 2.
        bare = os.path.join(self.work, "parmit214-cli-bare.exe")
        subprocess.run([ARGS.objcopy, "--remove-section=.rsrc", cli, bare], check=True)
        rc, out, err = self.prefix.run(bare, "write", "--port", "COM5", "--from", "конфиг.json",
                                       cwd=folder)
        self.assertEqual((rc, out), (2, ""), err)
        self.assertTrue(err.startswith("Внутренняя ошибка: "), err)

    def test_3_upgrade_goesWhereTheOldOneIs_andKeepsTheStoredPort(self):
        rc, _, err = self.prefix.cmd(windows_path(ARGS.setup) + " /S")
        self.assertEqual(rc, 0, err)
        entry = self.prefix.query("HKLM\\" + UNINSTALL_KEY)
        self.assertEqual(entry["DisplayVersion"], ARGS.version)
        self.assertEqual(entry["InstallLocation"], INSTALL_DIR)
        self.assertFalse(os.path.exists(self.prefix.path(r"C:\Program Files\Parmit214")))
        # The older version's own uninstaller took its files away before the new ones came.
        self.assertFalse(os.path.exists(self.installed(OLD_ONLY)))
        for name in PROGRAM_FILES:
            self.assertTrue(os.path.isfile(self.installed(name)), name)
        menu = self.prefix.path(r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Parmit214")
        self.assertTrue(os.path.isfile(os.path.join(menu, "Parmit214.lnk")))
        # Started without --port, the window selects the stored one and writes it back.
        self.window_stores_port(self.installed(""), [])
        self.assertEqual(self.prefix.query("HKLM\\" + SETTINGS_KEY)["Port"], "COM5")

    def user_journal(self):
        """The journal file of device 12345 where an installed program keeps it."""
        rc, appdata, err = self.prefix.run("cmd", "/c", "echo %APPDATA%")
        self.assertEqual(rc, 0, err)
        return os.path.join(self.prefix.path(appdata.strip()), "Parmit214", "journal",
                            "12345.jsonl")

    def test_4_uninstall_removesEveryProgramFile_andLeavesTheSettingsAndJournal(self):
        # The journal the installed programs kept of the device they read and wrote.
        record = self.user_journal()
        with open(record, encoding="utf-8") as f:
            kept = f.read()
        self.assertIn('"action":"write"', kept)
        rc, _, err = self.prefix.run(self.installed("Uninstall.exe"), "/S")
        self.assertEqual(rc, 0, err)
        # The uninstaller runs on from a copy of itself, so that it can remove its own file.
        folder = self.prefix.path(INSTALL_DIR)
        wait_for(lambda: not os.path.exists(folder), "the install folder removed")
        wait_for(lambda: self.prefix.query("HKLM\\" + UNINSTALL_KEY) is None,
                 "the Add/Remove Programs entry removed")
        menu = self.prefix.path(r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Parmit214")
        self.assertFalse(os.path.exists(menu))
        self.assertEqual(self.prefix.query("HKLM\\" + SETTINGS_KEY)["Port"], "COM5")
        self.assertTrue(os.path.isfile(record), "the journal went with the program")
        with open(record, encoding="utf-8") as f:
            self.assertEqual(f.read(), kept)

    def test_5_currentUser_installsIntoTheProfileAndItsOwnKey(self):
        rc, _, err = self.prefix.cmd(windows_path(ARGS.setup) + " /S /CurrentUser")
        self.assertEqual(rc, 0, err)
        entry = self.prefix.query("HKCU\\" + UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no per-user Add/Remove Programs entry")
        self.assertIsNone(self.prefix.query("HKLM\\" + UNINSTALL_KEY))
        location = entry["InstallLocation"]
        self.assertRegex(location, r"(?i)\\AppData\\Local\\Programs\\Parmit214$")
        folder = self.prefix.path(location)
        self.assertTrue(os.path.isfile(os.path.join(folder, "Parmit214.exe")))
        rc, _, err = self.prefix.run(os.path.join(folder, "Uninstall.exe"), "/S")
        self.assertEqual(rc, 0, err)
        wait_for(lambda: not os.path.exists(folder), "the per-user install folder removed")
        wait_for(lambda: self.prefix.query("HKCU\\" + UNINSTALL_KEY) is None,
                 "the per-user entry removed")

    def test_6_portableFolder_keepsItsSettingsBesideItAndLeavesTheRegistry(self):
        stick = os.path.join(self.work, "Флешка")
        with zipfile.ZipFile(ARGS.zip) as z:
            z.extractall(stick)
        folder = os.path.join(stick, "Parmit214")
        self.assertTrue(os.path.isfile(os.path.join(folder, "Parmit214.portable")))
        before = [self.prefix.query(root + SETTINGS_KEY) for root in ("HKLM\\", "HKCU\\")]
        # A read in the window ("Считать все", pressed by the build's parmit-screenshot.exe: the
        # same window, its store found beside the program as the release's is); then the
        # release's window, which stores a port and reads it back.
        shot = os.path.join(folder, "parmit-screenshot.exe")
        shutil.copy(ARGS.screenshot_exe, shot)
        rc, out, err = self.prefix.run(shot, "--port", "COM5", "--out",
                                       os.path.join(self.work, "read.png"), "-platform", "offscreen",
                                       cwd=folder)
        os.remove(shot)
        self.assertEqual((rc, out), (0, "Конфигурация считана\n"), err)
        self.window_stores_port(folder, ["--port", "COM5"])
        self.window_stores_port(folder, [])  # the port read back from the INI file
        with open(os.path.join(folder, "Parmit214.ini"), encoding="utf-8") as f:
            self.assertRegex(f.read(), r"(?m)^Port=COM5$")
        after = [self.prefix.query(root + SETTINGS_KEY) for root in ("HKLM\\", "HKCU\\")]
        self.assertEqual(after, before)
        # The command line beside it keeps the device's journal there too, not in the profile.
        with open(self.user_journal(), encoding="utf-8") as f:
            profile = f.read()
        rc, _, err = self.prefix.run(os.path.join(folder, "parmit214-cli.exe"), "read", "--port",
                                     "COM5", "--id", "12345", cwd=folder)
        self.assertEqual(rc, 0, err)
        with open(os.path.join(folder, "journal", "12345.jsonl"), encoding="utf-8") as f:
            self.assertIn('"port":"COM5"', f.read())
        with open(self.user_journal(), encoding="utf-8") as f:
            self.assertEqual(f.read(), profile)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ["wine", "wineserver", "emu", "setup", "zip", "makensis", "nsi", "lists", "icon",
                 "version", "screenshot-exe", "objcopy"]:
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
