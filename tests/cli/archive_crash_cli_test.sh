#!/usr/bin/env bash
# tarnik-key archive add and push killed (SIGKILL) at spread moments while
# they run, RUNS times each: afterwards the archive opens, passes SQLite's integrity_check,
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

/usr/bin/python3 "$here/make_key_images.py" "$data/sample_full.512" "$work/keys" 100 0 7 || exit 1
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

# Runs the command, kills it after a delay spread over 0 .. 80 % of its
# measured time, and checks the archive; until RUNS processes were killed
# while they ran (one that ended before its kill does not count).
add_once() {
  local delay_ms=$1 archive="$work/add.sqlite"
  rm -f "$archive" "$archive"-wal "$archive"-shm
  "$tool" archive --archive "$archive" add "${keys[@]}" >"$work/add.out" 2>"$work/add.err" &
  local pid=$!
  sleep "$(seconds "$delay_ms")"
  kill -KILL "$pid" 2>/dev/null && killed=yes
  wait "$pid" 2>/dev/null
  sed -n 's/.*: added as \([0-9a-f]\{64\}\) .*/\1/p' "$work/add.out" >"$work/reported"
  if [ -f "$archive" ]; then check "$archive" "$work/reported" "add killed after $delay_ms ms"; fi
}
push_once() {
  local delay_ms=$1 target="$work/push-target.sqlite"
  "$tool" archive --archive "$work/measure.sqlite" push --to "$target" >"$work/push.out" 2>&1 &
  local pid=$!
  sleep "$(seconds "$delay_ms")"
  kill -KILL "$pid" 2>/dev/null && killed=yes
  wait "$pid" 2>/dev/null
  : >"$work/none"
  if [ -f "$target" ]; then check "$target" "$work/none" "push killed after $delay_ms ms"; fi
  pushes=$((pushes + 1))
  if [ $((pushes % 10)) -eq 0 ]; then
    # Run again to its end, the copy is complete; then it starts afresh.
    "$tool" archive --archive "$work/measure.sqlite" push --to "$target" >/dev/null 2>"$work/err" ||
      fail "push after a kill: $(cat "$work/err")"
    [ "$(sqlite3 "$target" "SELECT COUNT(*) FROM readings")" = "${#keys[@]}" ] ||
      fail "push after a kill left $(sqlite3 "$target" "SELECT COUNT(*) FROM readings") readings"
    rm -f "$target" "$target"-wal "$target"-shm
  fi
}
pushes=0
for command in add push; do
  if [ "$command" = add ]; then total_ms=$add_ms; else total_ms=$push_ms; fi
  kills=0
  for ((attempt = 0; kills < runs && attempt < 4 * runs; attempt++)); do
    killed=""
    "${command}_once" $(( total_ms * 8 * (attempt % 10) / 100 + attempt % 7 ))
    if [ -n "$killed" ]; then
      kills=$((kills + 1))
    else
      # The run ended before its kill: the machine is faster now than when
      # the time was measured (a load that went away), so aim earlier.
      total_ms=$(( total_ms * 3 / 4 > 1 ? total_ms * 3 / 4 : 1 ))
    fi
  done
  echo "$command: $kills processes killed while running, in $attempt runs"
  [ "$kills" -ge "$runs" ] || fail "$command: only $kills of $attempt processes were still running when killed"
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
