#!/usr/bin/env bash
# parmit214-cli with the C++ runtime linked in (-static-libstdc++ -static-libgcc) against the
# package's build that loads it as a shared library: size stripped, start-up (`version`), and a
# whole read against an instantly answering veldo-emu, with hyperfine. Both built with the
# package's flags (scripts/package.sh) in build/static-cli and build/package.
#   bench/cli_static_runtime.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}

scripts/package.sh >/dev/null
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -fstack-clash-protection"
ldflags="$(dpkg-buildflags --get LDFLAGS) -static-libstdc++ -static-libgcc"
cmake -S . -B build/static-cli -G Ninja -DCMAKE_BUILD_TYPE=None -DPARMIT_TESTS=OFF -DPARMIT_QT=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build build/static-cli --target parmit214-cli >/dev/null

work=$(mktemp -d)
trap 'kill "${emu:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
strip -o "$work/shared" build/package/tools/cli/parmit214-cli
strip -o "$work/static" build/static-cli/tools/cli/parmit214-cli
ls -l "$work/shared" "$work/static"
build/package/tools/emulator/veldo-emu --link "$work/line" >/dev/null &
emu=$!
for _ in $(seq 100); do [ -e "$work/line" ] && break; sleep 0.1; done
hyperfine -N --warmup 20 --runs "$runs" "$work/shared version" "$work/static version"
hyperfine -N --warmup 5 --runs "$((runs / 5))" \
  "$work/shared read --port $work/line --id 12345" "$work/static read --port $work/line --id 12345"
