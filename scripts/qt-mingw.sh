#!/usr/bin/env bash
# Qt 6.4.2 for the Windows cross build (Core, Gui, Widgets, Test, built with MinGW-w64), kept in a
# cache folder: unpacked from the team's archive in ../shared/qt-mingw beside the repository when
# it is there, otherwise built from Debian's qt6-base source by scripts/build-qt-mingw.sh (about
# 30 minutes on two cores). Prints the Qt folder, to be given as CMAKE_PREFIX_PATH with the
# toolchain cmake/mingw-w64-x86_64.cmake. Quick when the cache already holds the same Qt.
#   scripts/qt-mingw.sh                         cache in build/qt-mingw
#   PARMIT_QT_MINGW_CACHE=DIR scripts/qt-mingw.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${PARMIT_QT_MINGW_CACHE:-$repo/build/qt-mingw}
archive=$repo/../shared/qt-mingw/qt6.4.2-mingw-w64.tar.xz
qt=$cache/qt6-mingw
stamp=$cache/qt6-mingw.from

# What the cache was made from: the archive's checksum, or the recipe's.
if [ -f "$archive" ]; then
  from="archive $(sha256sum <"$archive" | cut -d' ' -f1)"
else
  from="recipe $(sha256sum <"$repo/scripts/build-qt-mingw.sh" | cut -d' ' -f1)"
fi
if [ -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$from" ]; then
  echo "$qt"
  exit 0
fi

# Made beside the cache and moved in whole, so that a run cut short leaves no half a Qt.
mkdir -p "$cache"
rm -rf "$qt" "$stamp" "$cache/new"
mkdir "$cache/new"
if [ -f "$archive" ]; then
  echo "qt-mingw: unpacking $archive" >&2
  tar -xJf "$archive" -C "$cache/new"
else
  echo "qt-mingw: no archive at $archive; building Qt from Debian's source (about 30 minutes)" >&2
  "$repo/scripts/build-qt-mingw.sh" "$cache/new/qt6-mingw" "$cache/work"
  rm -rf "$cache/work"
fi
[ -f "$cache/new/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ] || {
  echo "qt-mingw: no Qt6Config.cmake in what was made" >&2
  exit 1
}
mv "$cache/new/qt6-mingw" "$qt"
rmdir "$cache/new"
echo "$from" >"$stamp"
echo "$qt"
