#!/usr/bin/env bash
# Times `tarnik-key summary --json` of 1000 full key images (5030 event blocks
# each), with peak memory.  Target: at most 3 s wall time.
#   usage: tests/decoder/bench_summary_cli.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${1:-build/default}/bin"
[ -x "$bin/tarnik-key" ] && [ -x "$bin/tarnik-sample-image" ] || {
  echo "build tarnik-key and tarnik-sample-image first (in $bin)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 1000 different full images: one generator run per seed.
for seed in $(seq 1 1000); do
  "$bin/tarnik-sample-image" --seed "$seed" --blocks 5030 --places 2,1,0 -o "$work/k$seed.512"
done

timer=()
[ -x /usr/bin/time ] && timer=(/usr/bin/time -v)
start=$(date +%s.%N)
"${timer[@]}" "$bin/tarnik-key" summary --json "$work"/k*.512 > "$work/all.jsonl" \
  2> "$work/time.log"
end=$(date +%s.%N)
wall=$(python3 -c "print($end - $start)")
lines=$(wc -l < "$work/all.jsonl")
printf 'summary --json of 1000 full images: %.2f s wall, %s lines\n' "$wall" "$lines"
grep -E 'Maximum resident|Elapsed' "$work/time.log" || echo "(install the 'time' package for peak memory)"
