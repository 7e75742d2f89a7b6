#!/usr/bin/env bash
# Four tarnik-key archive add processes with overlapping sets of keys on one
# SQLite file, then four pushes from four such files into one PostgreSQL
# database, each four at the same time: no error shown, and every reading
# exactly once (each one reported added by exactly one process).
#   archive_concurrency_cli_test.sh TARNIK_KEY DATA_DIR PG_STATE
set -uo pipefail
tool=$1 data=$2 pg_state=$3
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-archive-concurrency-XXXXXX")
database=tarnik_concurrency_$$
failures=0
fail() { echo "FAIL: $1" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $1"; }

/usr/bin/python3 "$here/make_key_images.py" "$data/sample_full.512" "$work/keys" 200 0 5 || exit 1
# Process p takes keys 40p .. 40p+79 (and the first takes 0..199 every
# third): each key is in one to three sets.
sets=()
for p in 0 1 2 3; do
  list=()
  for ((n = 40 * p; n < 40 * p + 80; n++)); do list+=("$work/keys/key-$(printf %05d "$n").512"); done
  [ "$p" -eq 0 ] && for ((n = 0; n < 200; n += 3)); do list+=("$work/keys/key-$(printf %05d "$n").512"); done
  printf '%s\n' "${list[@]}" >"$work/set-$p"
done
union=$(cat "$work"/set-* | sort -u | wc -l)

# All at once on one file.
pids=()
for p in 0 1 2 3; do
  xargs -a "$work/set-$p" -d '\n' "$tool" archive --archive "$work/shared.sqlite" add \
    >"$work/add-$p.out" 2>"$work/add-$p.err" &
  pids+=($!)
done
for p in 0 1 2 3; do
  wait "${pids[$p]}" || fail "add $p ended with status $?: $(cat "$work/add-$p.err")"
  [ -s "$work/add-$p.err" ] && fail "add $p said: $(cat "$work/add-$p.err")"
done
held=$(sqlite3 "$work/shared.sqlite" "SELECT COUNT(*), COUNT(DISTINCT sha256) FROM readings")
[ "$held" = "$union|$union" ] && ok "four adds: $union readings, each once" || fail "four adds: held $held, not $union"
added=$(cat "$work"/add-*.out | grep -c ': added as ')
dupes=$(cat "$work"/add-*.out | sed -n 's/.*: added as \([0-9a-f]*\) .*/\1/p' | sort | uniq -d | wc -l)
[ "$added" = "$union" ] && [ "$dupes" = 0 ] && ok "each reading reported added once" ||
  fail "$added readings reported added ($dupes twice), not $union"
[ "$(sqlite3 "$work/shared.sqlite" "PRAGMA integrity_check")" = ok ] || fail "integrity_check"

# Four laptops' archives, pushed at once into one PostgreSQL database.
# shellcheck disable=SC1090
# Four programs that make one new archive at the same moment: each of them
# must wait for the others, never fail with "database is locked" (the switch
# of a new file to WAL is not covered by SQLite's own busy handler).
few=("$work"/keys/key-0000[0-4].512)
for ((round = 0; round < 25; round++)); do
  fresh="$work/fresh-$round.sqlite"
  pids=()
  for p in 0 1 2 3; do
    "$tool" archive --archive "$fresh" add "${few[@]}" >/dev/null 2>"$work/fresh-$round-$p.err" &
    pids+=($!)
  done
  for p in 0 1 2 3; do
    wait "${pids[$p]}" || fail "new archive, round $round, add $p: $(cat "$work/fresh-$round-$p.err")"
  done
  [ "$(sqlite3 "$fresh" "SELECT COUNT(*) FROM readings")" = "${#few[@]}" ] ||
    fail "new archive, round $round: not ${#few[@]} readings"
done
ok "four adds onto a new archive, 25 times"

if ! . "$pg_state" 2>/dev/null; then
  fail "no PostgreSQL test server (state file $pg_state)"
else
  export PGPASSFILE
  psql "$PG_URI" -qc "CREATE DATABASE $database" || fail "cannot make the database"
  target="postgresql://tarnik@127.0.0.1:$PG_PORT/$database"
  for p in 0 1 2 3; do
    xargs -a "$work/set-$p" -d '\n' "$tool" archive --archive "$work/laptop-$p.sqlite" add >/dev/null ||
      fail "laptop $p"
  done
  pids=()
  for p in 0 1 2 3; do
    "$tool" archive --archive "$work/laptop-$p.sqlite" push --to "$target" >"$work/push-$p.out" 2>"$work/push-$p.err" &
    pids+=($!)
  done
  for p in 0 1 2 3; do
    wait "${pids[$p]}" || fail "push $p ended with status $?: $(cat "$work/push-$p.err")"
    [ -s "$work/push-$p.err" ] && fail "push $p said: $(cat "$work/push-$p.err")"
  done
  held=$(psql "$target" -Atc "SELECT COUNT(*) || '|' || COUNT(DISTINCT sha256) FROM readings")
  [ "$held" = "$union|$union" ] && ok "four pushes: $union readings, each once" || fail "four pushes: held $held, not $union"
  copied=$(sed -n 's/^pushed \([0-9]*\) readings.*/\1/p' "$work"/push-*.out | awk '{ s += $1 } END { print s }')
  [ "$copied" = "$union" ] && ok "the pushes copied $copied readings in all" || fail "the pushes copied $copied, not $union"
  psql "$PG_URI" -qc "DROP DATABASE $database WITH (FORCE)" >/dev/null 2>&1
fi
rm -rf "$work"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
