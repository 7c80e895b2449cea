#!/usr/bin/env python3
"""The command line on a faulty line, from outside: RUNS runs of read, read-id, write and diff
against veldo-emu in several fault settings (answers garbled and cut short, a line that never falls
quiet, a slow device behind a short time-out, refused writes, a second device whose addresses a
write would take), about a third of them stopped at a random moment by SIGINT, SIGTERM, SIGHUP or
SIGKILL. What the device holds is worked out from the emulator's own trace (every address set and
value stored that it acknowledged), independently of what the tool says. Counts:

- false successes: exit 0 where the device holds something else than the run printed, wrote or
  compared (or read --output left a file that is neither the old one nor the device's);
- hangs: a run not ended 20 s after its start (none is stopped meanwhile);
- wrong accounts: a write whose --json-errors account calls a cell acknowledged that the device did
  not take, or not sent that it took;
- a status outside 0-5 and 128 + N, or one that --json-errors does not repeat.

    bench/cli_soak.py CLI EMU [RUNS] [SEED]
"""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

ID = 12345
DEFAULT = {"addr": [1, 2], "mode": [1, 1], "64": ["2", "1"]}
PHASES = [  # veldo-emu's faults, the tool's time-outs (one drawn per run)
    (["--garble", "25", "--partial", "25"], [150]),
    (["--noise", "9"], [150]),
    (["--latency", "260"], [200, 1000]),  # a run that gives up, the next one borrows nothing
    (["--nak", "O@"], [150]),
    (["--can", "O2"], [150]),
    ([], [150]),
]
STOPS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL]


def config(addr, mode, boards, with_id=True):
    # A side switched off gets no values: they are neither written nor shown.
    hoses = [{"addr": addr[h], "mode": mode[h]} for h in range(2)]
    for h in range(2):
        if mode[h]:
            hoses[h]["params"] = [{"code": 64, "value": boards[h]}]
    return {"id": ID, "hoses": hoses} if with_id else {"hoses": hoses}


class Device:
    """What the emulator's device holds, replayed from its trace."""

    def __init__(self, trace):
        self.trace, self.seen = trace, 0
        self.state = {k: list(v) for k, v in DEFAULT.items()}
        self.stored = []  # (hose, "addr" | "mode" | 64) in the order acknowledged
        self.pending = None

    def update(self):
        with open(self.trace) as f:
            lines = f.read().splitlines()
        for line in lines[self.seen:]:
            try:
                e = json.loads(line)
            except ValueError:
                break  # a line still being written: read again later
            self.seen += 1
            if e["dir"] == "rx":
                self.pending = e if e["kind"] == "request" else None
                continue
            request, self.pending = self.pending, None
            if request is None or e["kind"] != "ack":
                continue
            text = request["text"]
            if text.startswith("]") and text[6:9] != "000":
                hose = int(text[1:6]) - ID
                if hose in (0, 1):
                    self.state["addr"][hose] = int(text[6:9])
                    self.stored.append((hose, "addr"))
            elif text.startswith("O"):
                addrs = self.state["addr"]
                if request["addr"] not in addrs:
                    continue
                hose = addrs.index(request["addr"])
                if text[1] == "2":
                    self.state["mode"][hose] = int(text[2:])
                    self.stored.append((hose, "mode"))
                elif text[1] == "@":
                    self.state["64"][hose] = text[2:]
                    self.stored.append((hose, 64))

    def matches(self, cfg):
        hoses = cfg["hoses"]
        for h in range(2):
            if hoses[h]["addr"] != self.state["addr"][h] or hoses[h]["mode"] != self.state["mode"][h]:
                return False
            values = {p["code"]: p.get("value") for p in hoses[h].get("params", [])}
            if self.state["mode"][h] and values.get(64) != self.state["64"][h]:
                return False
        return True


def run(cli, args, stop):
    """Runs cli; stop: (delay s, signal) or None. Status (negative: killed), out, err, hung."""
    p = subprocess.Popen([cli] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if stop:
        time.sleep(stop[0])
        if p.poll() is None:
            p.send_signal(stop[1])
    try:
        out, err = p.communicate(timeout=20)
        return p.returncode, out, err, False
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        return p.returncode, out, err, True


def main():
    cli, emu = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    counts = {"runs": 0, "ok": 0, "failed": 0, "stopped": 0, "false successes": 0, "hangs": 0,
              "wrong accounts": 0, "bad statuses": 0, "partly written (5)": 0}
    statuses = {}
    with tempfile.TemporaryDirectory() as scratch:
        files = []
        for n, cfg in enumerate([config([1, 2], [1, 1], ["2", "1"]),
                                 config([3, 4], [1, 0], ["0", "1"]),
                                 config([5, 2], [1, 1], ["1", "2"])]):
            path = os.path.join(scratch, f"c{n}.json")
            with open(path, "w") as f:
                json.dump(cfg, f)
            files.append((path, cfg))
        backup = os.path.join(scratch, "backup.json")
        per_phase = max(1, runs // len(PHASES))
        for faults, timeouts in PHASES:
            trace = os.path.join(scratch, f"trace{len(statuses)}-{time.monotonic_ns()}.jsonl")
            link = os.path.join(scratch, "line")
            emulator = subprocess.Popen([emu, "--link", link, "--trace", trace] + faults,
                                        stdout=subprocess.PIPE)
            emulator.stdout.readline()
            device = Device(trace)
            try:
                for _ in range(per_phase):
                    one_run(cli, link, rng.choice(timeouts), files, backup, device, rng, counts,
                            statuses)
            finally:
                emulator.terminate()
                emulator.wait()
        two_devices(cli, emu, scratch, counts)
    print(json.dumps(counts, ensure_ascii=False))
    print("statuses:", dict(sorted(statuses.items())))
    bad = counts["false successes"] + counts["hangs"] + counts["wrong accounts"] + counts["bad statuses"]
    return 1 if bad else 0


def one_run(cli, link, timeout, files, backup, device, rng, counts, statuses):
    command = rng.choice(["read", "read", "read-id", "write", "write", "diff"])
    line = ["--port", link, "--timeout", str(timeout), "--json-errors"]
    path, cfg = rng.choice(files)
    if command == "read":
        with open(backup, "w") as f:
            f.write("{\"old\": true}\n")
        args = ["read", "--json", "-o", backup] + line
    elif command == "read-id":
        args = ["read-id"] + line
    else:
        args = [command, "--from", path] + line
    stop = (rng.uniform(0, 0.4), rng.choice(STOPS)) if rng.random() < 0.35 else None
    before = len(device.stored)
    status, out, err, hung = run(cli, args, stop)
    time.sleep(0.05)  # the emulator's last trace lines
    device.update()
    counts["runs"] += 1
    statuses[status] = statuses.get(status, 0) + 1
    if hung:
        counts["hangs"] += 1
        print(f"hang: {args}", file=sys.stderr)
        return
    killed = status < 0
    if stop and (killed or status >= 128 or status == 5):
        counts["stopped"] += 1
    if not killed and status not in (0, 1, 2, 3, 4, 5) and not 128 < status < 160:
        counts["bad statuses"] += 1
    if not killed and status >= 2:
        counts["failed"] += 1
        try:
            error = json.loads(err.strip().splitlines()[-1])
            if error["status"] != status:
                counts["bad statuses"] += 1
        except (ValueError, IndexError, KeyError):
            counts["bad statuses"] += 1
            print(f"no JSON error ({status}): {err!r}", file=sys.stderr)
            return
        counts["partly written (5)"] += status == 5
        if "account" in error:
            check_account(error["account"], device.stored[before:], counts)
    if command == "read" and not killed:
        check_backup(backup, device, status, counts)
    if status != 0 and status != 1:
        return
    counts["ok"] += 1
    false = False
    if command == "read-id":
        false = out.splitlines()[:1] != [str(ID)]
    elif command == "write":
        false = not device.matches(cfg)
    elif command == "diff":
        false = device.matches(cfg) != (status == 0)
    if false:
        counts["false successes"] += 1
        print(f"false success: {args} -> {status} {out!r} state {device.state}", file=sys.stderr)


def check_backup(backup, device, status, counts):
    with open(backup) as f:
        text = f.read()
    if text == "{\"old\": true}\n":
        if status == 0:
            counts["false successes"] += 1
            print("read --output said done, file not written", file=sys.stderr)
        return
    try:
        cfg = json.loads(text)
    except ValueError:
        cfg = None
    if cfg is None or not device.matches(cfg):
        counts["false successes"] += 1
        print(f"backup neither old nor the device's: {text[:80]!r}", file=sys.stderr)


def check_account(account, stored, counts):
    # A request repeated after a garbled ACK is stored again: once is what counts.
    stored = [cell for i, cell in enumerate(stored) if i == 0 or stored[i - 1] != cell]
    said = [(c["hose"] - 1, c.get("row", c.get("code"))) for c in account
            if c["state"] == "acknowledged"]
    # What the device acknowledged, it stored; the cell under way may have been stored unseen.
    unconfirmed = [(c["hose"] - 1, c.get("row", c.get("code"))) for c in account
                   if c["state"] == "unconfirmed"]
    if stored[:len(said)] != said or len(stored) > len(said) + len(unconfirmed):
        counts["wrong accounts"] += 1
        print(f"account {account} but the device stored {stored}", file=sys.stderr)


def two_devices(cli, emu, scratch, counts):
    """A template of device 12345 written to 67890 with 12345's addresses: never written."""
    cfg = {"devices": [
        {"id": 12345, "sides": [{"address": 1, "mode": 1}, {"address": 2, "mode": 1}]},
        {"id": 67890, "sides": [{"address": 3, "mode": 1}, {"address": 4, "mode": 1}]}]}
    conf = os.path.join(scratch, "two.json")
    with open(conf, "w") as f:
        json.dump(cfg, f)
    templ = os.path.join(scratch, "template.json")
    with open(templ, "w") as f:
        json.dump(config([1, 2], [1, 1], ["2", "1"], with_id=False), f)
    trace = os.path.join(scratch, "two-trace.jsonl")
    link = os.path.join(scratch, "two-line")
    emulator = subprocess.Popen([emu, "--config", conf, "--link", link, "--trace", trace],
                                stdout=subprocess.PIPE)
    emulator.stdout.readline()
    try:
        for _ in range(20):
            status, _, err, hung = run(cli, ["write", "--port", link, "--id", "67890", "--from",
                                             templ, "--timeout", "150"], None)
            counts["runs"] += 1
            counts["hangs"] += hung
            counts["two devices, refused (3)"] = counts.get("two devices, refused (3)", 0) + (
                status == 3 and "занят другим устройством" in err)
            if status == 0:
                counts["false successes"] += 1
            counts["failed"] += status != 0
    finally:
        emulator.terminate()
        emulator.wait()
    with open(trace) as f:
        for line in f:
            e = json.loads(line)
            t = e["text"]
            if e["dir"] == "rx" and (t.startswith("O") or (t.startswith("]6789") and t[6:9] != "000")):
                counts["false successes"] += 1
                print(f"a write went out to the second device: {t}", file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())
