#!/usr/bin/env bash
# Builds the three Debian packages (parmit214: the window; parmit214-cli: the command line, no
# Qt; veldo-emu: the emulator) from one release build with Debian's hardening flags, and prints
# their paths.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# What dpkg-buildflags gives a Debian package, every hardening feature on (bindnow too), and the
# stack-clash protection that Debian 12's dpkg does not add yet. Not control-flow protection:
# Debian 12's C library start files lack its marks, so no program linked here can carry them
# (hardening-check runs with --nocfprotection). CMake takes CXXFLAGS and LDFLAGS from the environment at the first
# configure only, so they go on its command line; build type None adds nothing of its own, as
# Debian's own CMake builds do.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cxxflags="$cxxflags -fstack-clash-protection"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=None -DPARMIT_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
rm -f build/package/*.deb
cmake --build build/package --target package -j2 >&2
ls -1 build/package/*.deb
