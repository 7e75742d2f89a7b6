#!/usr/bin/env bash
# Benchmarks of tarnik-key archive (not tests: they print their figures).
#   bench_archive_cli.sh [BUILD_DIR]      (default build/default)
# - add 10,000 different full key images (5030 blocks each) to a new SQLite
#   archive, and the archive's size per reading;
# - the start of tarnik-key alone (--version: the loading of its libraries,
#   which every command pays);
# - history of a limiter with 500 readings (each compared with the one before);
# - list of 5,000 limiters;
# - push of the 10,000 readings into a local PostgreSQL server (started here
#   as the tests start theirs, with its default settings), and its size per
#   reading.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${1:-build/default}/bin"
tool=$bin/tarnik-key
[ -x "$tool" ] || { echo "build tarnik-key first (in $bin)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-archive-bench-XXXXXX")
state=$work/pg.state
cleanup() { bash tests/archive/pg_server.sh stop "$state" || true; rm -rf "$work"; }
trap cleanup EXIT
export TZ=UTC

seconds() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$@"; }
now() { date +%s.%N; }
# best of N runs of a command, in milliseconds
best_ms() {
  local runs=$1
  shift
  local best=""
  for ((k = 0; k < runs; k++)); do
    local t0 t1
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    local ms
    ms=$(python3 -c "print('%.1f' % ((float('$t1') - float('$t0')) * 1000))")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $ms < $best else 1)"; then best=$ms; fi
  done
  echo "$best"
}

echo "making 10,000 full key images..."
python3 tests/cli/make_key_images.py tests/data/sample_full.512 "$work/keys" 10000 0 20
echo "add of 10,000 full keys to SQLite:"
t0=$(now)
"$tool" archive --archive "$work/a.sqlite" add "$work"/keys/*.512 >/dev/null
t1=$(now)
size=$(stat -c %s "$work/a.sqlite")
echo "  $(seconds "$t0" "$t1") s (target 20 s); $((size / 10000)) bytes of archive per reading" \
     "(the image: 65536 bytes; a full key is stored as it is, one with few blocks compressed)"

echo "start of tarnik-key (--version, best of 20): $(best_ms 20 "$tool" --version) ms"

echo "history of 500 readings of one limiter:"
python3 tests/cli/make_key_images.py tests/data/sample_full.512 "$work/one" 500 0 1
"$tool" archive --archive "$work/h.sqlite" add "$work"/one/*.512 >/dev/null
echo "  --json: $(best_ms 5 "$tool" archive --archive "$work/h.sqlite" history 1 --json) ms," \
     "text: $(best_ms 5 "$tool" archive --archive "$work/h.sqlite" history 1) ms (target 50 ms)"

echo "list of 5,000 limiters:"
python3 tests/cli/make_key_images.py tests/data/sample_small.512 "$work/many" 5000 0 5000
"$tool" archive --archive "$work/l.sqlite" add "$work"/many/*.512 >/dev/null
echo "  text: $(best_ms 5 "$tool" archive --archive "$work/l.sqlite" list) ms," \
     "--json: $(best_ms 5 "$tool" archive --archive "$work/l.sqlite" list --json) ms (target 200 ms)"

echo "push of 10,000 readings to a local PostgreSQL:"
bash tests/archive/pg_server.sh start "$state"
# shellcheck disable=SC1090
. "$state"
export PGPASSFILE
psql "$PG_URI" -qc "CREATE DATABASE bench"
target="postgresql://tarnik@127.0.0.1:$PG_PORT/bench"
t0=$(now)
"$tool" archive --archive "$work/a.sqlite" push --to "$target"
t1=$(now)
per=$(psql "$target" -Atc "SELECT (pg_total_relation_size('readings') + pg_total_relation_size('limiters')) / COUNT(*) FROM readings")
echo "  $(seconds "$t0" "$t1") s (target 60 s); $per bytes of database per reading"
echo "  list on PostgreSQL: $(best_ms 5 "$tool" archive --archive "$target" list) ms"
