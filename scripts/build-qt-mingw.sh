#!/usr/bin/env bash
# Builds Qt 6.4.2 (Core, Gui, Widgets, Test; platform plugins windows and offscreen) for 64-bit
# Windows with Debian's MinGW-w64, from Debian's own qt6-base source package, and installs it into
# PREFIX. About 30 minutes on two cores. scripts/qt-mingw.sh runs it when no prebuilt archive is
# at hand; the team's archive (shared/qt-mingw) was made by the same recipe.
# Needs: qt6-base-dev qt6-base-dev-tools (the host tools of the same version), ninja-build,
# g++-mingw-w64-x86-64-posix.  Usage: build-qt-mingw.sh PREFIX [WORKDIR]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PREFIX [WORKDIR]" >&2; exit 2; }
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work/apt/lists/partial" "$work/src"
work=$(cd "$work" && pwd)
cd "$work"
# The source package must be the version of the host tools (moc, rcc, uic), and this recipe's
# patches are for 6.4.2.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
case "$version" in
  6.4.2+dfsg-*) ;;
  *) echo "build-qt-mingw: the host Qt is $version, the recipe is for 6.4.2" >&2; exit 1 ;;
esac
orig=src/qt6-base_6.4.2+dfsg.orig.tar.xz
if [ ! -f "$orig" ]; then
  # from the same Debian archive the machine already uses
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list)
  echo "deb-src $uri bookworm main" > apt/sources.list
  apt_opts=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists="$work/apt/lists")
  apt-get "${apt_opts[@]}" update >/dev/null
  ( cd src && apt-get "${apt_opts[@]}" source --download-only "qt6-base=$version" >/dev/null )
fi
qt=src/qtbase-everywhere-src-6.4.2
rm -rf "$qt"
tar -xJf "$orig" -C src
# Debian's source leaves out the Wintab headers: build the Windows plugins without tablet support,
# and without the dynamic OpenGL probe (OpenGL is off).
sed -i 's/QT_CONFIG(tabletevent)/0/g' $qt/src/plugins/platforms/windows/*.cpp $qt/src/plugins/platforms/windows/*.h
sed -i 's/CONDITION QT_FEATURE_tabletevent/CONDITION OFF/' $qt/src/plugins/platforms/windows/CMakeLists.txt $qt/src/plugins/platforms/direct2d/CMakeLists.txt
sed -i 's/#if QT_CONFIG(dynamicgl)/#if 0/' $qt/src/plugins/platforms/windows/qwindowswindow.cpp
# Qt's own toolchain, not the project's: Qt's DLLs keep the MinGW runtime as DLLs.
cat > toolchain.cmake <<'TC'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TC
rm -rf build
cmake -S $qt -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON -DFEATURE_vulkan=OFF >/dev/null
cmake --build build -j2
cmake --install build >/dev/null
x86_64-w64-mingw32-strip --strip-unneeded "$prefix"/bin/*.dll "$prefix"/plugins/*/*.dll
