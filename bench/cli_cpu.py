#!/usr/bin/env python3
"""The command line's CPU per exchange, measured from outside: the CPU time (user + system, from
wait4) of `parmit214-cli read --id 12345` against veldo-emu on a paced pseudo-terminal, less that of
`parmit214-cli version` (start-up and exit), over the read's 6 exchanges; the means of RUNS runs
of each, taken in turns.

    bench/cli_cpu.py CLI EMU [RUNS] [BATCH]

CLI and EMU are the paths of parmit214-cli and veldo-emu; BATCH is the emulator's --batch (1: each
byte handed over alone, 8: in groups of eight as a UART FIFO or a USB adapter delivers).
"""
import os
import subprocess
import sys
import tempfile

EXCHANGES = 6  # ID known, both hoses on: per hose the status, the counters, the parameter values


def cpu_of(args):
    """CPU seconds of one run of args, which must succeed."""
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(args, stdout=null, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(p.pid, 0)
        err = p.stderr.read().decode()
        p.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(args)} failed: {err}")
    return usage.ru_utime + usage.ru_stime


def main():
    cli, emu = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    batch = sys.argv[4] if len(sys.argv) > 4 else "1"
    with tempfile.TemporaryDirectory() as scratch:
        link = os.path.join(scratch, "line")
        # Each read's journal record goes here, not to the user's journal.
        os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
        emulator = subprocess.Popen([emu, "--pace", "--latency", "5", "--batch", batch,
                                     "--link", link], stdout=subprocess.PIPE)
        try:
            emulator.stdout.readline()  # the terminal's path: the line is up
            read = [cli, "read", "--id", "12345", "--port", link]
            version = [cli, "version"]
            cpu_of(read)  # the first run pays for loading the program from disk
            reads, versions = [], []
            # In turns, so that a change in the machine's load meets both alike.
            for _ in range(runs):
                reads.append(cpu_of(read))
                versions.append(cpu_of(version))
        finally:
            emulator.terminate()
            emulator.wait()
    mean = lambda xs: sum(xs) / len(xs)
    per_exchange = (mean(reads) - mean(versions)) / EXCHANGES
    print(f"batch {batch}, {runs} runs: read {mean(reads) * 1e3:.2f} ms, version "
          f"{mean(versions) * 1e3:.2f} ms, per exchange {per_exchange * 1e3:.3f} ms, "
          f"load average {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
