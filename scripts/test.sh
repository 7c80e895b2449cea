#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh            the default (RelWithDebInfo) build
#   PRESET=asan scripts/test.sh  the same under AddressSanitizer + UBSan
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${PRESET:-default}"
scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
