#!/usr/bin/env bash
# Times `tarnik-key decode` of 1000 full key images (5030 event blocks each)
# into one output file, with peak memory.  Target: at most 5 s wall time.
#   usage: tests/decoder/bench_decode_cli.sh [BUILD_DIR]   (default build/default)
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
"${timer[@]}" "$bin/tarnik-key" decode --date 2024-03-05 -o "$work/all.txt" "$work"/k*.512 \
  2> "$work/time.log"
end=$(date +%s.%N)
wall=$(echo "$end - $start" | bc -l 2>/dev/null || python3 -c "print($end - $start)")
lines=$(wc -l < "$work/all.txt")
size=$(du -m "$work/all.txt" | cut -f1)
printf 'decode of 1000 full images: %.2f s wall, %s lines, %s MB\n' "$wall" "$lines" "$size"
grep -E 'Maximum resident|Elapsed' "$work/time.log" || echo "(install the 'time' package for peak memory)"
