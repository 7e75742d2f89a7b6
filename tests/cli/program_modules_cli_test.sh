#!/usr/bin/env bash
# The programs' modules: the commands that write no PDF run without loading
# Qt, and those that open no postgresql:// archive without libpq (the dynamic
# loader's own list of the files it loads); a PDF still comes out of export
# and archive diff, a server is still reached; a tarnik-key whose modules are
# missing says so in one line per PDF or archive, writes no file and does
# everything else.
#   program_modules_cli_test.sh TARNIK_KEY DATA_DIR
set -uo pipefail
tool=$1 data=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-modules-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $1"; }
fail() { echo "FAIL: $1" >&2; failures=$((failures + 1)); }
export QT_QPA_PLATFORM=offscreen TZ=UTC
key=$data/sample_full.512

# loads LIBRARY COMMAND...: true when the command's process loads the library
# (a prefix of its file name).
loads() {
  local library=$1
  shift
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" >/dev/null 2>&1
  local found=1
  grep -qh "file=$library" "$work"/ld.* && found=0
  rm -f "$work"/ld.*
  return $found
}
loads_qt() { loads libQt6 "$@"; }

"$tool" archive --archive "$work/a.sqlite" add "$key" "$data/sample_medium.512" >/dev/null ||
  fail "archive add failed"
older=$(sha256sum "$key" | cut -c1-16)
newer=$(sha256sum "$data/sample_medium.512" | cut -c1-16)
id=$("$tool" summary --json "$key" | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')

for command in "--version" "summary $key" "decode $key" "diff $key $key" \
               "export --report n1 --format txt -o $work/n1.txt $key" \
               "archive --archive $work/a.sqlite list" \
               "archive --archive $work/a.sqlite history $id --json"; do
  # shellcheck disable=SC2086
  if loads_qt "$tool" $command; then fail "tarnik-key $command loads Qt"; else ok "tarnik-key $command: no Qt"; fi
  # shellcheck disable=SC2086
  if loads libpq "$tool" $command; then fail "tarnik-key $command loads libpq"; else ok "tarnik-key $command: no libpq"; fi
done
# A postgresql:// archive loads the module, which reaches for the server (none
# listens on port 1).
if loads libpq "$tool" archive --archive postgresql://tarnik@127.0.0.1:1/none list; then
  ok "a postgresql:// archive loads libpq"
else
  fail "a postgresql:// archive loads no libpq"
fi
"$tool" archive --archive postgresql://tarnik@127.0.0.1:1/none list 2>"$work/err"
status=$?
[ $status -eq 4 ] && grep -q "cannot reach the archive's server" "$work/err" &&
  ok "the PostgreSQL module reaches for the server" || fail "postgresql:// status $status: $(cat "$work/err")"

if loads_qt "$tool" export --report n1 --format pdf -o "$work/n1.pdf" "$key" &&
   [ "$(head -c 5 "$work/n1.pdf")" = "%PDF-" ]; then
  ok "export --format pdf loads the module and writes the PDF"
else
  fail "export --format pdf: no PDF through the module"
fi
"$tool" archive --archive "$work/a.sqlite" diff --any-id "$older" "$newer" --format pdf \
  -o "$work/diff.pdf" && [ "$(head -c 5 "$work/diff.pdf")" = "%PDF-" ] &&
  ok "archive diff --format pdf writes the PDF" || fail "archive diff --format pdf"

# The program alone, without its module beside it.
mkdir -p "$work/alone/bin"
cp "$tool" "$work/alone/bin/tarnik-key"
alone=$work/alone/bin/tarnik-key
"$alone" export --report n1 --format pdf -o "$work/alone.pdf" "$key" >"$work/out" 2>"$work/err"
status=$?
pattern="^tarnik-key export: $work/alone.pdf: cannot write PDF: its module cannot be loaded \($work/alone/bin/.*tarnik-key-pdf.so: cannot open shared object file: No such file or directory\)$"
if [ $status -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -Eq "$pattern" "$work/err" &&
   [ ! -e "$work/alone.pdf" ]; then
  ok "without its module: one line, exit 1, no file"
else
  fail "without its module: status $status, no file: $([ ! -e "$work/alone.pdf" ] && echo yes); stderr: $(cat "$work/err")"
fi
"$alone" archive --archive "$work/a.sqlite" diff --any-id "$older" "$newer" --format pdf \
  -o "$work/alone-diff.pdf" 2>"$work/err"
status=$?
[ $status -eq 8 ] && grep -q "cannot write PDF: its module cannot be loaded" "$work/err" &&
  [ ! -e "$work/alone-diff.pdf" ] && ok "archive diff without its module: exit 8" ||
  fail "archive diff without its module: status $status; $(cat "$work/err")"
"$alone" archive --archive postgresql://tarnik:secret@127.0.0.1:1/none list >"$work/out" 2>"$work/err"
status=$?
pattern="^tarnik-key archive: postgresql://tarnik:\*\*\*@127.0.0.1:1/none: cannot open the archive \(the PostgreSQL module cannot be loaded \($work/alone/bin/.*tarnik-archive-postgres.so: cannot open shared object file: No such file or directory\)\)$"
if [ $status -eq 3 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -Eq "$pattern" "$work/err"; then
  ok "without its PostgreSQL module: one line, exit 3"
else
  fail "without its PostgreSQL module: status $status; $(cat "$work/err")"
fi
"$alone" archive --archive "$work/a.sqlite" list >/dev/null 2>"$work/err" && [ ! -s "$work/err" ] &&
  ok "without its modules the SQLite archive works" || fail "SQLite without the modules: $(cat "$work/err")"
"$alone" export --report n1 --format html -o "$work/alone.html" "$key" 2>"$work/err" &&
  [ -s "$work/alone.html" ] && [ ! -s "$work/err" ] &&
  ok "without its module the other formats are written" || fail "html without the module: $(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
