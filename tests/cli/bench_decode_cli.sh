#!/usr/bin/env bash
# Times `tarnik-key decode` of 1000 full key images (5030 event blocks each)
# to /dev/null against `cat` of the same files to /dev/null, in the same run
# (target: at most 15 x cat), with the instructions each image costs
# (callgrind, when valgrind is installed); then into one output file, with
# peak memory (target: at most 5 s wall time).
#   usage: tests/cli/bench_decode_cli.sh [BUILD_DIR]   (default build/default)
#   runs=N: timed runs of each command, the fastest counts (default 3)
set -euo pipefail
source "$(dirname "$0")/bench_cli_common.sh"
bench_images "${1:-}"

decode=("$bin/tarnik-key" decode --date 2024-03-05 --separator ,)
bench_best /dev/null cat "${images[@]}"
cat_wall=$wall
bench_best /dev/null "${decode[@]}" "${images[@]}"
decode_wall=$wall
bench_ratio "decode of 1000 full images to /dev/null against cat" "$decode_wall" "$cat_wall" 15
bench_instructions 11 "${decode[@]}"
[ -n "$per_image" ] && echo "decode: $per_image instructions per image (callgrind)"

# The report goes to a file of its own (-o), so standard output stays empty.
bench_timed /dev/null "${decode[@]}" -o "$work/all.txt" "${images[@]}"
lines=$(wc -l < "$work/all.txt")
size=$(du -m "$work/all.txt" | cut -f1)
printf 'decode of 1000 full images into a file: %.2f s wall, %s lines, %s MB\n' "$wall" "$lines" "$size"
bench_memory
