#!/usr/bin/env bash
# Times `tarnik-key summary --json` of 1000 full key images (5030 event blocks
# each) against `openssl dgst -sha256` of the same files, in the same run
# (target: at most 4 x the SHA-256), with the instructions each image costs
# (callgrind, when valgrind is installed) and peak memory.
#   usage: tests/cli/bench_summary_cli.sh [BUILD_DIR]   (default build/default)
#   runs=N: timed runs of each command, the fastest counts (default 3)
set -euo pipefail
source "$(dirname "$0")/bench_cli_common.sh"
bench_images "${1:-}"

command -v openssl > /dev/null || { echo "openssl is not installed" >&2; exit 2; }
summary=("$bin/tarnik-key" summary --json)
bench_best /dev/null openssl dgst -sha256 "${images[@]}"
sha_wall=$wall
bench_best "$work/all.jsonl" "${summary[@]}" "${images[@]}"
summary_wall=$wall
lines=$(wc -l < "$work/all.jsonl")
bench_ratio "summary --json of 1000 full images ($lines lines) against openssl dgst -sha256" \
  "$summary_wall" "$sha_wall" 4
bench_memory
bench_instructions 11 "${summary[@]}"
[ -n "$per_image" ] && echo "summary --json: $per_image instructions per image (callgrind)"
true
