#!/usr/bin/env bash
# Builds and starts Parmit214. Without --port it first starts veldo-emu (one
# two-sided device, both sides on) on a pseudo-terminal and points the program
# at it, so "Считать все" works at once; the emulator stops with the program.
#   scripts/run.sh                       against the emulator
#   scripts/run.sh --port /dev/ttyUSB0   against a real port, no emulator
# Other arguments go to the program unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default --target Parmit214 veldo-emu >/dev/null

app=build/default/app/Parmit214
emu=build/default/tools/emulator/veldo-emu

for arg in "$@"; do
  case "$arg" in
    --port|--port=*) exec "$app" "$@" ;;
  esac
done

link="/tmp/parmit214-emu-$$"
"$emu" --link "$link" >/dev/null &
emu_pid=$!
trap 'kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true' EXIT INT TERM

# The emulator makes the link once its terminal is ready.
for _ in $(seq 100); do
  [ -e "$link" ] && break
  kill -0 "$emu_pid" 2>/dev/null || { echo "run: veldo-emu did not start" >&2; exit 1; }
  sleep 0.05
done
[ -e "$link" ] || { echo "run: veldo-emu made no terminal at $link" >&2; exit 1; }

"$app" --port "$link" "$@"
