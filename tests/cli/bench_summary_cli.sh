#!/usr/bin/env bash
# Times `tarnik-key summary --json` of 1000 full key images (5030 event blocks
# each), with peak memory.  Target: at most 3 s wall time.
#   usage: tests/cli/bench_summary_cli.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
source "$(dirname "$0")/bench_cli_common.sh"
bench_images "${1:-}"

bench_timed "$work/all.jsonl" "$bin/tarnik-key" summary --json "$work"/k*.512
lines=$(wc -l < "$work/all.jsonl")
printf 'summary --json of 1000 full images: %.2f s wall, %s lines\n' "$wall" "$lines"
bench_memory
