# Shared part of the command-line benchmarks in this folder: 1000 different
# full key images (5030 event blocks each) in a temporary folder, and one timed
# run of a tarnik-key command over them with its peak memory.  Sourced, not run.
#   bench_images BUILD_DIR [COUNT]   sets $bin and $work, fills $work/k1.512 ... k1000.512
#                            (or ... kCOUNT.512)
#   bench_timed OUT CMD...   runs CMD with standard output in OUT, sets $wall (s)
#   bench_memory             prints the peak memory and elapsed lines of the run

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

bench_memory() {
  grep -E 'Maximum resident|Elapsed' "$work/time.log" || echo "(install the 'time' package for peak memory)"
}
