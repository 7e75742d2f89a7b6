#!/usr/bin/env bash
# Times `tarnik-key decode` of 1000 full key images (5030 event blocks each)
# into one output file, with peak memory.  Target: at most 5 s wall time.
#   usage: tests/cli/bench_decode_cli.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
source "$(dirname "$0")/bench_cli_common.sh"
bench_images "${1:-}"

# The report goes to a file of its own (-o), so standard output stays empty.
bench_timed /dev/null "$bin/tarnik-key" decode --date 2024-03-05 -o "$work/all.txt" "$work"/k*.512
lines=$(wc -l < "$work/all.txt")
size=$(du -m "$work/all.txt" | cut -f1)
printf 'decode of 1000 full images: %.2f s wall, %s lines, %s MB\n' "$wall" "$lines" "$size"
bench_memory
