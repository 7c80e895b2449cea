#!/usr/bin/env bash
# Re-makes docs/main-window.png: the main window after "Считать все" from veldo-emu,
# drawn offscreen (no display needed; Cyrillic comes from the DejaVu fonts).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default --target parmit-screenshot veldo-emu >/dev/null

link="/tmp/parmit214-shot-$$"
build/default/tools/emulator/veldo-emu --link "$link" >/dev/null &
emu_pid=$!
trap 'kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 100); do
  [ -e "$link" ] && break
  sleep 0.05
done

mkdir -p docs
QT_QPA_PLATFORM=offscreen build/default/app/parmit-screenshot --port "$link" --out docs/main-window.png
echo "screenshot: docs/main-window.png"
