#!/usr/bin/env bash
# tarnik-key archive when the archive cannot be used: a full disk, a
# read-only archive, a file that is no archive (or a newer one), a server that
# is down or refuses the login.  Each: one clear line, its documented exit
# status, and nothing changed.
#   archive_failures_cli_test.sh TARNIK_KEY DATA_DIR PG_STATE
# The full disk is a small tmpfs and the read-only archive a read-only bind
# mount, each in a private mount namespace (unshare), so nothing outside
# this test is touched.
set -uo pipefail
tool=$1 data=$2 pg_state=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-archive-failures-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $1"; }
fail() { echo "FAIL: $1" >&2; failures=$((failures + 1)); }

# expect NAME STATUS PATTERN COMMAND...: the command ends with STATUS and its
# standard error is one line matching PATTERN.
expect() {
  local name=$1 status=$2 pattern=$3
  shift 3
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  local lines
  lines=$(wc -l <"$work/err")
  if [ "$got" -ne "$status" ]; then
    fail "$name: exit status $got, not $status; stderr: $(cat "$work/err")"
  elif [ "$lines" -ne 1 ] || ! grep -Eq "$pattern" "$work/err"; then
    fail "$name: stderr is not one line matching '$pattern': $(cat "$work/err")"
  else
    ok "$name: $(cat "$work/err")"
  fi
}

if [ "$(id -u)" -eq 0 ]; then namespace=(unshare -m); else namespace=(unshare -rm); fi
if ! "${namespace[@]}" true 2>"$work/err"; then
  fail "cannot make a mount namespace for the disk tests: $(cat "$work/err")"
fi

small=$data/sample_small.512 medium=$data/sample_medium.512 full=$data/sample_full.512

# A full disk: the archive on a 400 KiB tmpfs with one reading, the rest of
# the room taken; adding a full key fails, and once there is room again the
# archive holds its one reading and passes its check.
mkdir -p "$work/disk"
cat >"$work/full.sh" <<SCRIPT
set -u
mount -t tmpfs -o size=400k tmpfs "$work/disk" || exit 90
"$tool" archive --archive "$work/disk/a.sqlite" add "$small" >/dev/null || exit 91
dd if=/dev/zero of="$work/disk/fill" bs=4k 2>/dev/null
"$tool" archive --archive "$work/disk/a.sqlite" add "$full"
status=\$?
rm -f "$work/disk/fill"
"$tool" archive --archive "$work/disk/a.sqlite" list --json >"$work/full.list" 2>&1 || exit 92
sqlite3 "$work/disk/a.sqlite" "PRAGMA integrity_check" >"$work/full.check" 2>&1 || exit 93
exit \$status
SCRIPT
expect "full disk" 5 "^tarnik-key archive: .*/a.sqlite: no room left for the archive \(No space left on device\); nothing was changed$" \
  "${namespace[@]}" bash "$work/full.sh"
if [ "$(grep -c '"readings":1' "$work/full.list" 2>/dev/null)" = 1 ] && [ "$(cat "$work/full.check" 2>/dev/null)" = ok ]; then
  ok "full disk: the archive kept its one reading and passes integrity_check"
else
  fail "full disk: afterwards list gave '$(cat "$work/full.list" 2>/dev/null)', integrity_check '$(cat "$work/full.check" 2>/dev/null)'"
fi

# A read-only archive: the folder mounted read-only.
mkdir -p "$work/ro"
"$tool" archive --archive "$work/ro/a.sqlite" add "$small" >/dev/null
before=$(sha256sum "$work/ro/a.sqlite")
cat >"$work/ro.sh" <<SCRIPT
mount --bind "$work/ro" "$work/ro" && mount -o remount,bind,ro "$work/ro" || exit 90
exec "$tool" archive --archive "$work/ro/a.sqlite" add "$medium"
SCRIPT
expect "read-only archive" 5 "^tarnik-key archive: .*/a.sqlite: the archive is read-only \(Read-only file system\); nothing was changed$" \
  "${namespace[@]}" bash "$work/ro.sh"
[ "$(sha256sum "$work/ro/a.sqlite")" = "$before" ] && ok "read-only archive: unchanged" || fail "read-only archive: the file changed"

# Files that are no archive, and an archive of a newer version.
printf 'some notes, not a database\n' >"$work/notes.txt"
sqlite3 "$work/other.db" "CREATE TABLE t (x); INSERT INTO t VALUES (1);"
"$tool" archive --archive "$work/newer.sqlite" add "$small" >/dev/null
sqlite3 "$work/newer.sqlite" "PRAGMA user_version = 7"
for file in notes.txt other.db newer.sqlite; do
  cp "$work/$file" "$work/$file.before"
done
expect "a text file" 3 "^tarnik-key archive: .*/notes.txt: not an archive of readings \(file is not a database\); it was left as it is$" \
  "$tool" archive --archive "$work/notes.txt" add "$medium"
expect "another program's database" 3 "^tarnik-key archive: .*/other.db: not an archive of readings \(another SQLite database\); it was left as it is$" \
  "$tool" archive --archive "sqlite:$work/other.db" add "$medium"
expect "a newer archive" 3 "^tarnik-key archive: .*/newer.sqlite: the archive was made by a newer version of the program \(schema 7, this one knows 1\); it was left as it is$" \
  "$tool" archive --archive "$work/newer.sqlite" add "$medium"
for file in notes.txt other.db newer.sqlite; do
  cmp -s "$work/$file" "$work/$file.before" && ok "$file: unchanged" || fail "$file: changed"
done

# The server: down (a port nobody listens on), and a login with a wrong password.
# shellcheck disable=SC1090
if ! . "$pg_state" 2>/dev/null; then
  fail "no PostgreSQL test server (state file $pg_state)"
else
  export PGPASSFILE
  free_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  expect "server down" 4 "^tarnik-key archive: postgresql://tarnik@127.0.0.1:$free_port/postgres: cannot reach the archive's server \(.*Connection refused.*\)$" \
    "$tool" archive --archive "postgresql://tarnik@127.0.0.1:$free_port/postgres" list
  expect "wrong password in the URI" 4 "^tarnik-key archive: postgresql://tarnik:\*\*\*@127.0.0.1:$PG_PORT/postgres: the archive's server refused the login \(.*password authentication failed.*\)$" \
    "$tool" archive --archive "postgresql://tarnik:not-the-password@127.0.0.1:$PG_PORT/postgres" add "$medium"
  if grep -q not-the-password "$work/err"; then fail "the password was shown"; fi
  (umask 077; echo "127.0.0.1:$PG_PORT:*:tarnik:wrong" >"$work/pgpass")
  expect "wrong password in the password file" 4 "refused the login \(.*password authentication failed.*\)$" \
    env PGPASSFILE="$work/pgpass" "$tool" archive --archive "$PG_URI" add "$medium"
  tables=$(psql "$PG_URI" -Atc "SELECT COUNT(*) FROM pg_tables WHERE tablename IN ('readings', 'limiters', 'tarnik_schema')" 2>&1)
  [ "$tables" = 0 ] && ok "refused logins made nothing" || fail "after refused logins the server holds: $tables"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
