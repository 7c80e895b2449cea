#!/usr/bin/env bash
# Re-makes the pictures of README.md and the operator's guide: docs/main-window.png, the main window
# after "Считать все" from veldo-emu, docs/terminal.png, the terminal with that read's lines, and
# docs/review.png, the review before a write of two edits (cancelled: nothing is written);
# drawn offscreen (no display needed; Cyrillic comes from the DejaVu fonts).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default --target parmit-screenshot veldo-emu >/dev/null

link="/tmp/parmit214-shot-$$"
# At the line's own pace, so that the terminal shows the times a real line gives.
build/default/tools/emulator/veldo-emu --link "$link" --pace --latency 20 >/dev/null &
emu_pid=$!
trap 'kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 100); do
  [ -e "$link" ] && break
  sleep 0.05
done

mkdir -p docs
QT_QPA_PLATFORM=offscreen build/default/app/parmit-screenshot --port "$link" \
  --out docs/main-window.png --terminal docs/terminal.png --review docs/review.png
echo "screenshots: docs/main-window.png docs/terminal.png docs/review.png"
