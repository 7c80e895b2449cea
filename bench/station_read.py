#!/usr/bin/env python3
"""A station read against one process per device: DEVICES devices on veldo-emu's paced line
(--pace --latency 5), read RUNS times each way, in turns: `parmit214-cli station read` once for
all of them (each device with its version: 7 exchanges), and `parmit214-cli read --id ID` once per
device (6 exchanges, no version). For each run: its wall time from outside, the line time (from
the emulator's trace, whose times with --pace are those of a 4800-baud line: each exchange's
request first byte to its answer's last byte, latency included), and what the tool added, wall
time less line time, per device: its start, the port's opening and closing, the gaps between an
answer and the next request.

    bench/station_read.py CLI EMU [DEVICES] [RUNS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

def line_config(devices):
    return {"devices": [
        {"id": 40000 + 10 * d, "version": str(100 + d),
         "sides": [{"address": 2 * d + 1, "mode": 1, "counters": [1000 * d, 0],
                    "params": {"64": "2"}},
                   {"address": 2 * d + 2, "mode": 1, "counters": [5, 0], "params": {"64": "1"}}]}
        for d in range(devices)]}


def station(devices, port):
    return {"port": port, "devices": [
        {"label": f"ТРК {d + 1}", "id": 40000 + 10 * d, "addrs": [2 * d + 1, 2 * d + 2]}
        for d in range(devices)]}


def trace_entries(path, start):
    with open(path) as f:
        lines = f.readlines()
    return [json.loads(line) for line in lines[start:]], len(lines)


def line_time_us(entries):
    """Request's first byte to its answer's last byte, for every answered request."""
    total = 0.0
    pending = None
    for e in entries:
        if e["dir"] == "rx":
            pending = e
        elif pending is not None:
            total += e["t1"] - pending["t0"]
            pending = None
    return total


def gaps_us(entries):
    """An answer's last byte to the next request's first: the tool's between exchanges."""
    total = 0.0
    last = None
    for e in entries:
        if e["dir"] == "rx" and last is not None:
            total += e["t0"] - last
        last = e["t1"] if e["dir"] == "tx" else None
    return total


def timed(args):
    start = time.perf_counter()
    p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit(f"{' '.join(args)} failed ({p.returncode}): {p.stderr.decode()}")
    return wall * 1e6


def main():
    cli, emu = sys.argv[1], sys.argv[2]
    devices = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    with tempfile.TemporaryDirectory() as scratch:
        # Each read's journal record goes here, not to the user's journal.
        os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
        link = os.path.join(scratch, "line")
        trace = os.path.join(scratch, "trace.jsonl")
        config = os.path.join(scratch, "line.json")
        station_file = os.path.join(scratch, "station.json")
        with open(config, "w") as f:
            json.dump(line_config(devices), f)
        with open(station_file, "w") as f:
            json.dump(station(devices, link), f, ensure_ascii=False)
        emulator = subprocess.Popen([emu, "--pace", "--latency", "5", "--config", config,
                                     "--trace", trace, "--link", link], stdout=subprocess.PIPE)
        try:
            emulator.stdout.readline()  # the terminal's path: the line is up
            one = [cli, "station", "read", "--station", station_file]
            with open(os.path.join(scratch, "one.json"), "w") as f:
                json.dump(station(1, link), f, ensure_ascii=False)
            single = [cli, "station", "read", "--station", os.path.join(scratch, "one.json")]
            each = [[cli, "read", "--id", str(40000 + 10 * d), "--port", link]
                    for d in range(devices)]
            timed([cli, "version"])  # the first run pays for loading the program from disk
            seen = 0
            rows = {"station read": [], "a process per device": [], "station read, 1 device": []}
            for _ in range(runs):
                wall = timed(one)
                entries, seen = trace_entries(trace, seen)
                rows["station read"].append((wall, line_time_us(entries), gaps_us(entries)))
                wall = sum(timed(args) for args in each)
                entries, seen = trace_entries(trace, seen)
                rows["a process per device"].append((wall, line_time_us(entries), 0))
                wall = timed(single)
                entries, seen = trace_entries(trace, seen)
                rows["station read, 1 device"].append((wall, line_time_us(entries),
                                                       gaps_us(entries)))
        finally:
            emulator.terminate()
            emulator.wait()
    print(f"{devices} devices, {runs} runs each, load average {os.getloadavg()[0]:.2f}")
    for name, samples in rows.items():
        count = 1 if name.endswith("1 device") else devices
        median = lambda xs: statistics.median(xs)
        added = [(w - l) / count for w, l, _ in samples]
        line = (f"{name}: wall {median([w for w, _, _ in samples]) / 1e6:.3f} s, line time "
                f"{median([l for _, l, _ in samples]) / 1e6:.3f} s, added per device median "
                f"{median(added) / 1e3:.2f} ms (min {min(added) / 1e3:.2f}, max "
                f"{max(added) / 1e3:.2f})")
        if name.startswith("station"):
            # What is left is the process's: start, the files, the port's opening and closing.
            rest = [w - l - g for w, l, g in samples]
            line += (f", of it between exchanges {median([g for _, _, g in samples]) / 1e3:.1f}"
                     f" ms in all, the rest {median(rest) / 1e3:.1f} ms")
        print(line)


if __name__ == "__main__":
    main()
