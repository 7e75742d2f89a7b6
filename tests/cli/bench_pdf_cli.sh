#!/usr/bin/env bash
# Times the PDF of a full Report N2 against the text export of the same image,
# with `tarnik-key export --report n2` as a user runs it (the program's start,
# the decoding and the writing included): the median of 9 runs of each on
# tests/data/sample_full.512, taken in turns, and their ratio (target: PDF at
# most 8 x text); then 200 full images into a folder as PDF (target: at most
# 20 s) and as text, with peak memory, and the instructions each PDF of the
# folder costs (callgrind, when valgrind is installed).  With a second build
# folder (another tree, such as the main branch before a change), its text and
# PDF of the one image are timed in the same turns, so that the ratio is also
# given against that text export.
#   usage: tests/cli/bench_pdf_cli.sh [BUILD_DIR [OTHER_BUILD_DIR]]   (default build/default)
set -euo pipefail
source "$(dirname "$0")/bench_cli_common.sh"
other="${2:-}"
[ -z "$other" ] || [ -x "$other/bin/tarnik-key" ] || { echo "no tarnik-key in $other/bin" >&2; exit 2; }
bench_images "${1:-}" 200
image=tests/data/sample_full.512
export SOURCE_DATE_EPOCH=1798209300

# once KEY CMD...: runs CMD once, appends its wall time in seconds to $work/time-KEY.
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
printf 'full Report N2 of %s as PDF: %s bytes, %s pages\n' "$image" "$(stat -c %s "$work/one.pdf")" \
  "$(pdfinfo "$work/one.pdf" | sed -n 's/^Pages: *//p')"
bench_ratio "PDF against text of one full Report N2" "$(median pdf)" "$(median txt)" 8
if [ -n "$other" ]; then
  bench_ratio "$other: its PDF against its text" "$(median other_pdf)" "$(median other_txt)" 8
  bench_ratio "PDF against the text of $other" "$(median pdf)" "$(median other_txt)" 8
fi

mkdir "$work/pdf" "$work/txt"
bench_timed /dev/null "$bin/tarnik-key" export --report n2 --format pdf -o "$work/pdf" "${images[@]}"
pdf_wall=$wall
pdfs=$(ls "$work/pdf" | wc -l)
python3 -c "
w = $pdf_wall
print('%d full Report N2 PDFs: %.2f s wall, %.0f ms each (target <= 20 s: %s)' % ($pdfs, w, w * 1000 / $pdfs, 'met' if w <= 20 else 'MISSED'))"
bench_memory
bench_timed /dev/null "$bin/tarnik-key" export --report n2 --format txt -o "$work/txt" "${images[@]}"
python3 -c "print('%d full Report N2 texts: %.2f s wall; the PDFs took %.1f x as long' % ($(ls "$work/txt" | wc -l), $wall, $pdf_wall / $wall))"
bench_memory
bench_instructions 3 "$bin/tarnik-key" export --report n2 --format pdf -o "$work/pdf"
[ -n "$per_image" ] && echo "PDF of a full Report N2 in a folder: $per_image instructions each (callgrind)"
true
