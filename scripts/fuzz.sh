#!/usr/bin/env bash
# Builds the protocol core's libFuzzer target (preset fuzz, build/fuzz) and runs
# it for SECONDS (default 60) on a scratch copy of fuzz/corpus. Non-zero on a crash;
# the crashing input is kept in build/fuzz/artifacts/.
#   scripts/fuzz.sh 20
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_protocol

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" build/fuzz/artifacts
cp fuzz/corpus/* "$work/corpus/"

# One process, no forking jobs; a input that runs 10 s counts as a hang.
build/fuzz/fuzz/fuzz_protocol "$work/corpus" \
  -max_total_time="$seconds" -max_len=2048 -timeout=10 \
  -dict=fuzz/protocol.dict -print_final_stats=1 \
  -artifact_prefix="$PWD/build/fuzz/artifacts/"
