#!/usr/bin/env bash
# Times the PDF of a full Report N2 against the text export of the same image,
# with `tarnik-key export --report n2` as a user runs it (the program's start,
# the decoding and the writing included): the median of 9 runs of each on
# tests/data/sample_full.512, taken in turns, and their ratio (target: PDF at
# most 8 x text); then 200 full images into a folder as PDF (target: at most
# 20 s) and as text, with peak memory.  With a second build folder (another
# tree, such as the main branch), its text and PDF of the one image are timed
# in the same turns, so that the ratio is also given against that text export.
#   usage: tests/cli/bench_pdf_cli.sh [BUILD_DIR [OTHER_BUILD_DIR]]   (default build/default)
set -euo pipefail
source "$(dirname "$0")/bench_cli_common.sh"
other="${2:-}"
[ -z "$other" ] || [ -x "$other/bin/tarnik-key" ] || { echo "no tarnik-key in $other/bin" >&2; exit 2; }
bench_images "${1:-}" 200
image=tests/data/sample_full.512
export SOURCE_DATE_EPOCH=1798209300

# once KEY CMD...: runs CMD once, appends its wall time in seconds to $work/KEY.
once() {
  local key="$1" start end
  shift
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  python3 -c "print($end - $start)" >> "$work/time-$key"
}
median() { sort -g "$work/time-$1" | sed -n 5p; }

for run in $(seq 1 9); do
  once txt "$bin/tarnik-key" export --report n2 --format txt -o "$work/one.txt" "$image"
  once pdf "$bin/tarnik-key" export --report n2 --format pdf -o "$work/one.pdf" "$image"
  if [ -n "$other" ]; then
    once other_txt "$other/bin/tarnik-key" export --report n2 --format txt -o "$work/o.txt" "$image"
    once other_pdf "$other/bin/tarnik-key" export --report n2 --format pdf -o "$work/o.pdf" "$image"
  fi
done
txt=$(median txt)
pdf=$(median pdf)
printf 'full Report N2 of %s: text %.1f ms, PDF %.1f ms (%s bytes, %s pages): PDF = %.1f x text\n' \
  "$image" "$(python3 -c "print($txt * 1000)")" "$(python3 -c "print($pdf * 1000)")" \
  "$(stat -c %s "$work/one.pdf")" "$(pdfinfo "$work/one.pdf" | sed -n 's/^Pages: *//p')" \
  "$(python3 -c "print($pdf / $txt)")"
if [ -n "$other" ]; then
  other_txt=$(median other_txt)
  other_pdf=$(median other_pdf)
  printf '%s: text %.1f ms, PDF %.1f ms: PDF = %.1f x text; this PDF = %.1f x its text\n' \
    "$other" "$(python3 -c "print($other_txt * 1000)")" "$(python3 -c "print($other_pdf * 1000)")" \
    "$(python3 -c "print($other_pdf / $other_txt)")" "$(python3 -c "print($pdf / $other_txt)")"
fi

mkdir "$work/pdf" "$work/txt"
bench_timed /dev/null "$bin/tarnik-key" export --report n2 --format pdf -o "$work/pdf" "$work"/k*.512
pdf_wall=$wall
pdfs=$(ls "$work/pdf" | wc -l)
printf '%s full Report N2 PDFs: %.2f s wall, %.0f ms each\n' "$pdfs" "$pdf_wall" \
  "$(python3 -c "print($pdf_wall * 1000 / $pdfs)")"
bench_memory
bench_timed /dev/null "$bin/tarnik-key" export --report n2 --format txt -o "$work/txt" "$work"/k*.512
printf '%s full Report N2 texts: %.2f s wall; PDF = %.1f x text\n' "$(ls "$work/txt" | wc -l)" \
  "$wall" "$(python3 -c "print($pdf_wall / $wall)")"
bench_memory
