#!/usr/bin/env bash
# tarnik-key's PDF module: the commands that write no PDF run without loading
# Qt (the dynamic loader's own list of the files it loads), a PDF still comes
# out of export and archive diff, and a tarnik-key whose module is missing
# says so in one line per PDF, writes no file and does everything else.
#   pdf_module_cli_test.sh TARNIK_KEY DATA_DIR
set -uo pipefail
tool=$1 data=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-pdf-module-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $1"; }
fail() { echo "FAIL: $1" >&2; failures=$((failures + 1)); }
export QT_QPA_PLATFORM=offscreen TZ=UTC
key=$data/sample_full.512

# loads_qt COMMAND...: true when the command's process loads a Qt library.
loads_qt() {
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" >/dev/null 2>&1
  local found=1
  grep -qh 'file=libQt6' "$work"/ld.* && found=0
  rm -f "$work"/ld.*
  return $found
}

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
done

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
"$alone" export --report n1 --format html -o "$work/alone.html" "$key" 2>"$work/err" &&
  [ -s "$work/alone.html" ] && [ ! -s "$work/err" ] &&
  ok "without its module the other formats are written" || fail "html without the module: $(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
