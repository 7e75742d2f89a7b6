#!/usr/bin/env bash
# tarnik-key archive add and push killed (SIGKILL) at spread moments, RUNS
# times each: afterwards the archive opens, passes SQLite's integrity_check,
# and holds every reading that was reported added, each image matching its
# SHA-256 (get checks it); push run again completes the copy.
#   archive_crash_cli_test.sh TARNIK_KEY DATA_DIR [RUNS]
set -uo pipefail
tool=$1 data=$2 runs=${3:-50}
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-archive-crash-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $1" >&2; failures=$((failures + 1)); }

/usr/bin/python3 "$here/make_key_images.py" "$data/sample_full.512" "$work/keys" 150 0 7 || exit 1
keys=("$work"/keys/*.512)

now_ms() { date +%s%3N; }
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# How long one whole run takes: the kills are spread over it.
t0=$(now_ms)
"$tool" archive --archive "$work/measure.sqlite" add "${keys[@]}" >/dev/null || exit 1
add_ms=$(( $(now_ms) - t0 ))
t0=$(now_ms)
"$tool" archive --archive "$work/measure.sqlite" push --to "$work/measure-target.sqlite" >/dev/null || exit 1
push_ms=$(( $(now_ms) - t0 ))
echo "one add of ${#keys[@]} full keys: $add_ms ms, one push: $push_ms ms"

# check ARCHIVE REPORTED: integrity_check, every fingerprint in REPORTED
# held, and every image held comes back matching its SHA-256 (history reads
# each limiter's images and checks them).
check() {
  local archive=$1 reported=$2 what=$3
  local integrity
  integrity=$(sqlite3 "$archive" "PRAGMA integrity_check" 2>&1)
  [ "$integrity" = ok ] || { fail "$what: integrity_check says $integrity"; return; }
  "$tool" archive --archive "$archive" list --json >"$work/list" 2>"$work/err" ||
    { fail "$what: the archive does not open: $(cat "$work/err")"; return; }
  sqlite3 "$archive" "SELECT sha256 FROM readings ORDER BY sha256" >"$work/held"
  local missing
  missing=$(sort "$reported" | comm -23 - "$work/held" | head -n 3)
  [ -z "$missing" ] || { fail "$what: reported added but not held: $missing"; return; }
  local id
  for id in $(sed -n 's/^{"id":\([0-9]*\),.*/\1/p' "$work/list"); do
    "$tool" archive --archive "$archive" history "$id" --json >/dev/null 2>"$work/err" ||
      { fail "$what: history $id: $(cat "$work/err")"; return; }
  done
}

killed=0
for ((run = 0; run < runs; run++)); do
  # add: a fresh archive, killed after run/runs of a whole add's time.
  archive="$work/add-$run.sqlite"
  delay_ms=$(( add_ms * run / runs ))
  "$tool" archive --archive "$archive" add "${keys[@]}" >"$work/add.out" 2>"$work/add.err" &
  pid=$!
  sleep "$(seconds "$delay_ms")"
  kill -KILL "$pid" 2>/dev/null && killed=$((killed + 1))
  wait "$pid" 2>/dev/null
  sed -n 's/.*: added as \([0-9a-f]\{64\}\) .*/\1/p' "$work/add.out" >"$work/reported"
  if [ -f "$archive" ]; then check "$archive" "$work/reported" "add killed after $delay_ms ms"; fi
  rm -f "$archive" "$archive"-wal "$archive"-shm

  # push: from the whole archive into a target that grows run by run.
  target="$work/push-target.sqlite"
  delay_ms=$(( push_ms * run / runs ))
  "$tool" archive --archive "$work/measure.sqlite" push --to "$target" >"$work/push.out" 2>&1 &
  pid=$!
  sleep "$(seconds "$delay_ms")"
  kill -KILL "$pid" 2>/dev/null && killed=$((killed + 1))
  wait "$pid" 2>/dev/null
  if [ -f "$target" ]; then
    : >"$work/none"
    check "$target" "$work/none" "push killed after $delay_ms ms"
  fi
  if [ $((run % 10)) -eq 9 ]; then
    # Run again to its end, the copy is complete; then it starts afresh.
    "$tool" archive --archive "$work/measure.sqlite" push --to "$target" >/dev/null 2>"$work/err" ||
      fail "push after a kill: $(cat "$work/err")"
    [ "$(sqlite3 "$target" "SELECT COUNT(*) FROM readings")" = "${#keys[@]}" ] ||
      fail "push after a kill left $(sqlite3 "$target" "SELECT COUNT(*) FROM readings") readings"
    rm -f "$target" "$target"-wal "$target"-shm
  fi
done
echo "$killed processes killed in $((2 * runs)) runs"
[ "$killed" -ge "$runs" ] || fail "only $killed processes were still running when killed"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
