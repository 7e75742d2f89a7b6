# Shared part of the command-line benchmarks in this folder: 1000 different
# full key images (5030 event blocks each) in a temporary folder, timed runs
# of a tarnik-key command over them with its peak memory, and the ratio of
# two timings taken in the same run.  Sourced, not run.
#   bench_images BUILD_DIR [COUNT]   sets $bin and $work, fills $work/k1.512 ... k1000.512
#                            (or ... kCOUNT.512) and lists them in $images
#   bench_timed OUT CMD...   runs CMD with standard output in OUT, sets $wall (s)
#   bench_best OUT CMD...    runs CMD $runs times (default 3), sets $wall to the
#                            fastest; the machine's other load only ever adds time
#   bench_memory             prints the peak memory and elapsed lines of the last run
#   bench_ratio NAME A B TARGET   prints A / B beside its target
#   bench_instructions N CMD...   sets $per_image to the instructions (callgrind)
#                            CMD costs per image beyond its start: CMD over N
#                            images minus CMD over one, divided by N - 1; empty
#                            when valgrind is not installed

bench_images() {
  cd "$(dirname "${BASH_SOURCE[0]}")/../.."
  bin="${1:-build/default}/bin"
  [ -x "$bin/tarnik-key" ] && [ -x "$bin/tarnik-sample-image" ] || {
    echo "build tarnik-key and tarnik-sample-image first (in $bin)" >&2; exit 2; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # One generator run per seed, so that no two images are alike.
  for seed in $(seq 1 "${2:-1000}"); do
    "$bin/tarnik-sample-image" --seed "$seed" --blocks 5030 --places 2,1,0 -o "$work/k$seed.512"
  done
  images=()
  for seed in $(seq 1 "${2:-1000}"); do images+=("$work/k$seed.512"); done
}

bench_timed() {
  local out="$1"
  shift
  local timer=()
  [ -x /usr/bin/time ] && timer=(/usr/bin/time -v)
  local start end
  start=$(date +%s.%N)
  "${timer[@]}" "$@" > "$out" 2> "$work/time.log"
  end=$(date +%s.%N)
  wall=$(python3 -c "print($end - $start)")
}

bench_best() {
  local best=""
  for _ in $(seq 1 "${runs:-3}"); do
    bench_timed "$@"
    best=$(python3 -c "print(min($wall, ${best:-$wall}))")
  done
  wall=$best
}

bench_memory() {
  grep -E 'Maximum resident|Elapsed' "$work/time.log" || echo "(install the 'time' package for peak memory)"
}

bench_ratio() {
  python3 -c "
r = $2 / $3
print('%s: %.3f s / %.3f s = %.1f x (target <= %s x: %s)' % ('$1', $2, $3, r, '$4', 'met' if r <= $4 else 'MISSED'))"
}

bench_instructions() {
  per_image=""
  command -v valgrind > /dev/null || return 0
  local n="$1"
  shift
  local one many
  one=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" "${images[@]:0:1}" 2>&1 > /dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
  many=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" "${images[@]:0:$n}" 2>&1 > /dev/null |
         sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
  per_image=$(python3 -c "print('%.2f M' % (($many - $one) / ($n - 1) / 1e6))")
}
