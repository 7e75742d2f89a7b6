#!/usr/bin/env bash
# A private PostgreSQL server for the archive tests and benchmarks.
#   pg_server.sh start STATE   initdb into a new temporary folder, start the
#                              server on a free port of 127.0.0.1, and write
#                              STATE: shell assignments of PG_DIR, PG_PORT,
#                              PG_USER, PGPASSFILE and PG_URI (the URI of the
#                              database "postgres", without a password).
#   pg_server.sh stop STATE    stop that server (immediately) and remove its folder.
# The server refuses to run as root: as root it runs as the user nobody.  The
# login needs a password, which only the pgpass file beside STATE holds.
set -euo pipefail
action=${1:?start or stop}
state=${2:?state file}

bin=${TARNIK_PG_BIN:-}
if [ -z "$bin" ]; then
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
fi
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg_server: no PostgreSQL server programs (initdb) under /usr/lib/postgresql: run scripts/setup" >&2
  exit 1
fi

as_server=()
if [ "$(id -u)" -eq 0 ]; then
  as_server=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
fi

stop() {
  [ -f "$state" ] || return 0
  # shellcheck disable=SC1090
  . "$state"
  if [ -n "${PG_DIR:-}" ] && [ -d "$PG_DIR/data" ]; then
    "${as_server[@]}" "$bin/pg_ctl" -D "$PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  [ -n "${PG_DIR:-}" ] && rm -rf "$PG_DIR"
  rm -f "$state" "${PGPASSFILE:-}"
}

case "$action" in
  stop)
    stop
    ;;
  start)
    stop
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-pg-XXXXXX")
    chmod 755 "$dir"
    password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$password" > "$dir/pwfile"
    if [ "$(id -u)" -eq 0 ]; then chown nobody "$dir" "$dir/pwfile"; fi
    if ! "${as_server[@]}" "$bin/initdb" -D "$dir/data" -U tarnik --pwfile="$dir/pwfile" \
        -A scram-sha-256 -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1; then
      echo "pg_server: initdb failed:" >&2
      cat "$dir/initdb.log" >&2
      rm -rf "$dir"
      exit 1
    fi
    rm -f "$dir/pwfile"
    started=""
    for attempt in 1 2 3 4 5; do
      port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
      if "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
          -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir -c max_connections=200" \
          start >/dev/null 2>&1; then
        started=yes
        break
      fi
    done
    if [ -z "$started" ]; then
      echo "pg_server: the server did not start:" >&2
      cat "$dir/server.log" >&2 || true
      rm -rf "$dir"
      exit 1
    fi
    pgpass="$state.pgpass"
    (umask 077; printf '127.0.0.1:%s:*:tarnik:%s\n' "$port" "$password" > "$pgpass")
    {
      echo "PG_DIR=$dir"
      echo "PG_PORT=$port"
      echo "PG_USER=tarnik"
      echo "PGPASSFILE=$pgpass"
      echo "PG_URI=postgresql://tarnik@127.0.0.1:$port/postgres"
    } > "$state"
    ;;
  *)
    echo "pg_server: start or stop, not '$action'" >&2
    exit 2
    ;;
esac
