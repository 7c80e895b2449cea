#!/usr/bin/env python3
"""Late answers across runs, measured from outside: PAIRS times, a run that gives up on a slow
device (`read --id 12345 --timeout 250` against `veldo-emu --latency 300`) and right after it the
retry the README advises (`read-id --timeout 1000`); counts the retries that printed another ID
than 12345 with exit status 0, and times them. Then as many `read-id --timeout 1000` runs after
one that went well, the yardstick of a normal run.

    bench/late_answer_pairs.py CLI EMU [PAIRS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(args):
    start = time.monotonic()
    p = subprocess.run(args, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr, time.monotonic() - start


def summary(seconds):
    ms = sorted(s * 1e3 for s in seconds)
    return (f"median {statistics.median(ms):.0f} ms, 95th pct. {ms[int(len(ms) * 0.95) - 1]:.0f} ms,"
            f" worst {ms[-1]:.0f} ms")


def main():
    cli, emu = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    with tempfile.TemporaryDirectory() as scratch:
        link = os.path.join(scratch, "line")
        # Each read's journal record goes here, not to the user's journal.
        os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
        emulator = subprocess.Popen([emu, "--latency", "300", "--link", link],
                                    stdout=subprocess.PIPE)
        try:
            emulator.stdout.readline()  # the terminal's path: the line is up
            gave_up = [cli, "read", "--id", "12345", "--timeout", "250", "--port", link]
            retry = [cli, "read-id", "--timeout", "1000", "--port", link]
            wrong, right, failed, gave_up_ok = 0, 0, 0, 0
            after_failure, normal = [], []
            for _ in range(pairs):
                status, _, _, _ = run(gave_up)
                gave_up_ok += status == 0
                status, out, err, took = run(retry)
                after_failure.append(took)
                first = out.splitlines()[0] if out else ""
                if status != 0:
                    failed += 1
                    print(f"retry failed ({status}): {err.strip()}", file=sys.stderr)
                elif first == "12345":
                    right += 1
                else:
                    wrong += 1
                    print(f"wrong ID with exit 0: {first}", file=sys.stderr)
            for _ in range(pairs):
                status, out, _, took = run(retry)
                if status == 0 and out.startswith("12345\n"):
                    normal.append(took)
        finally:
            emulator.terminate()
            emulator.wait()
    print(f"{pairs} pairs: wrong value with exit 0: {wrong}, right: {right}, retry failed: "
          f"{failed}; first run succeeded: {gave_up_ok}")
    print(f"read-id after a run that gave up: {summary(after_failure)}")
    print(f"read-id after one that went well ({len(normal)} runs): {summary(normal)}")
    print(f"load average {os.getloadavg()[0]:.2f}")
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
