#!/usr/bin/env bash
# Builds the libFuzzer targets of the protocol core, the serial channel, the line
# monitor and the configuration file reader (preset fuzz, build/fuzz) and runs each
# for SECONDS (default 60) on a scratch copy of its corpus (fuzz/corpus,
# fuzz/channel-corpus, fuzz/monitor-corpus, fuzz/config-corpus). Non-zero on a crash; the crashing input is kept in
# build/fuzz/artifacts/.
#   scripts/fuzz.sh 20
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_protocol fuzz_channel fuzz_monitor fuzz_config

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/artifacts

# target, corpus, dictionary
run() {
  local target="$1" corpus="$2" dict="$3"
  mkdir -p "$work/$target"
  cp "$corpus"/* "$work/$target/"
  # One process, no forking jobs; an input that runs 10 s counts as a hang.
  "build/fuzz/fuzz/$target" "$work/$target" \
    -max_total_time="$seconds" -max_len=2048 -timeout=10 \
    -dict="$dict" -print_final_stats=1 \
    -artifact_prefix="$PWD/build/fuzz/artifacts/$target-"
}

run fuzz_protocol fuzz/corpus fuzz/protocol.dict
run fuzz_channel fuzz/channel-corpus fuzz/protocol.dict
run fuzz_monitor fuzz/monitor-corpus fuzz/protocol.dict
run fuzz_config fuzz/config-corpus fuzz/config.dict
