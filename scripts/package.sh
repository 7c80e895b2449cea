#!/usr/bin/env bash
# Builds the Debian package (Parmit214, parmit214-cli, veldo-emu) and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARMIT_TESTS=OFF >/dev/null
cmake --build build/package --target package -j2 >&2
ls -1 build/package/*.deb
