#!/usr/bin/env bash
# Times `tarnik-key diff --json` of two full key images (the older one's log,
# 3000 blocks, continued by the newer one's 5030), 200 runs, beside
# `tarnik-key --version` as the cost of starting the program.  Target: at most
# 5 ms per pair for the comparison (the run minus the start).
#   usage: tests/cli/bench_diff_cli.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${1:-build/default}/bin"
[ -x "$bin/tarnik-key" ] && [ -x "$bin/tarnik-sample-image" ] || {
  echo "build tarnik-key and tarnik-sample-image first (in $bin)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/tarnik-sample-image" --seed 7 --blocks 5030 -o "$work/newer.512"
cp "$work/newer.512" "$work/older.512"
# Block count 3000 (0x0BB8), little-endian at offset 102.
printf '\270\013' | dd of="$work/older.512" bs=1 seek=102 conv=notrunc status=none

# The mean of a batch of 40 runs, the best of 5 batches, so that other work on
# the machine weighs less.
per_run() {  # prints the wall time of one run of "$@" in microseconds
  local best=0 batch n start end
  for ((batch = 0; batch < 5; batch++)); do
    start=$(date +%s%N)
    for ((n = 0; n < 40; n++)); do "$@" > /dev/null; done
    end=$(date +%s%N)
    local mean=$(( (end - start) / 40 / 1000 ))
    (( best == 0 || mean < best )) && best=$mean
  done
  echo "$best"
}
"$bin/tarnik-key" diff --json "$work/older.512" "$work/newer.512" > "$work/diff.json"
start_us=$(per_run "$bin/tarnik-key" --version)
diff_us=$(per_run "$bin/tarnik-key" diff --json "$work/older.512" "$work/newer.512")
awk -v s="$start_us" -v d="$diff_us" 'BEGIN {
  printf "tarnik-key --version:               %6.2f ms per run (the start)\n", s / 1000
  printf "tarnik-key diff --json, full keys:  %6.2f ms per run\n", d / 1000
  printf "the comparison beyond the start:    %6.2f ms per pair (target 5 ms)\n", (d - s) / 1000
}'
printf 'new blocks in the output: %s\n' \
  "$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["new_blocks"])' "$work/diff.json")"
