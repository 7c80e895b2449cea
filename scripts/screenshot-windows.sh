#!/usr/bin/env bash
# Re-makes docs/main-window-windows.png: the Windows build's main window after "Считать все" from
# veldo-emu, run by Wine with Qt's own Windows platform on a virtual X display (Xvfb), the port a
# COM port of the build's Wine prefix linked to the emulator's terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --windows
scripts/qt-mingw.sh >/dev/null
[ -f build/windows/build.ninja ] || cmake --preset windows >/dev/null
# What the install folder holds is built too: on a fresh build tree the install would miss it.
cmake --build --preset windows --target Parmit214 parmit214-cli parmit-screenshot host_tools >/dev/null
# The install folder runs as it is; the screenshot program goes beside the window's program.
folder=build/windows/screenshot
cmake --install build/windows --prefix "$folder" >/dev/null
cp build/windows/app/parmit-screenshot.exe "$folder/"

export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
link="/tmp/parmit214-shot-$$"
com="$WINEPREFIX/dosdevices/com99"
build/windows/host/tools/emulator/veldo-emu --link "$link" >/dev/null &
emu_pid=$!
trap 'rm -f "$com"; kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 100); do
  [ -e "$link" ] && break
  sleep 0.05
done
ln -sfn "$link" "$com"

# Qt's GDI font engine under Wine leaves the line edits without text (the labels, the grid and the
# buttons have theirs); FreeType, Qt's other engine on Windows, draws every text here.
mkdir -p docs
out="Z:$(pwd -P)/docs/main-window-windows.png"
# Wine's server started outside the virtual display and ended after it, so that the display's end
# does not take it down (it would print its state on the way); not while ctest runs this build.
"$wineserver" -p 2>/dev/null || true
(cd "$folder" && xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$wine" ./parmit-screenshot.exe --port COM99 --out "${out//\//\\}" -platform windows:fontengine=freetype)
"$wineserver" -k
echo "screenshot: docs/main-window-windows.png"
