#!/usr/bin/env bash
# The PDFs' compression level in the programs themselves: the dynamic loader
# binds Qt's deflateInit_ to the program's own in the window and in tarnik-key
# (whose print layer is a module loaded later), and every deflated stream of
# the PDFs tarnik-key writes (a report, the summary, a comparison) is zlib's
# at the print layer's level, not at zlib's default.
#   pdf_deflate_level_cli_test.sh TARNIK_KEY TARNIK_DECODER DATA_DIR LEVEL_HEADER
set -uo pipefail
tool=$1 window=$2 data=$3 header=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-deflate-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $1"; }
fail() { echo "FAIL: $1" >&2; failures=$((failures + 1)); }
export QT_QPA_PLATFORM=offscreen TZ=UTC
level=$(sed -n 's/.*kPdfDeflateLevel = \([0-9]\).*/\1/p' "$header")
[ -n "$level" ] || { echo "no kPdfDeflateLevel in $header" >&2; exit 1; }

# binds NAME COMMAND...: true when the loader binds libQt6Gui's deflateInit_
# to the program NAME while COMMAND runs (Qt is bound at load: BIND_NOW).
binds() {
  local name=$1
  shift
  LD_DEBUG=bindings LD_DEBUG_OUTPUT="$work/ld" "$@" >/dev/null 2>&1
  local found=1
  grep -h "binding file [^ ]*libQt6Gui\.so[^ ]* .* to [^ ]*/$name \[0\]: normal symbol \`deflateInit_'" \
    "$work"/ld.* >/dev/null && found=0
  rm -f "$work"/ld.*
  return $found
}
binds tarnik-decoder "$window" --version && ok "the window: Qt's deflateInit_ is the program's" ||
  fail "the window: Qt's deflateInit_ is not the program's"
binds tarnik-key "$tool" export --report n1 --format pdf -o "$work/n1.pdf" "$data/sample_small.512" &&
  ok "tarnik-key: Qt's deflateInit_ in the PDF module is the program's" ||
  fail "tarnik-key: Qt's deflateInit_ in the PDF module is not the program's"

# at_level PDF: every deflated stream of PDF is zlib's at $level and at least
# one differs from zlib's default level.
at_level() {
  python3 - "$1" "$level" <<'PY'
import re, sys, zlib
pdf, level = open(sys.argv[1], "rb").read(), int(sys.argv[2])
streams = unlike = 0
for m in re.finditer(rb"/FlateDecode", pdf):
    start = pdf.index(b"stream\n", m.end()) + 7
    inflater = zlib.decompressobj()
    plain = inflater.decompress(pdf[start:])
    stored = pdf[start:len(pdf) - len(inflater.unused_data)]
    def at(l):
        deflater = zlib.compressobj(l)
        return deflater.compress(plain) + deflater.flush()
    if not inflater.eof or stored != at(level):
        sys.exit("stream at byte %d is not zlib's at level %d" % (start, level))
    streams += 1
    unlike += stored != at(zlib.Z_DEFAULT_COMPRESSION)
if streams == 0 or unlike == 0:
    sys.exit("%d streams, %d unlike the default level" % (streams, unlike))
PY
}
key=$data/sample_medium.512
"$tool" export --report n2 --format pdf -o "$work/n2.pdf" "$key" && at_level "$work/n2.pdf" &&
  ok "Report N2: its streams at level $level" || fail "Report N2 at level $level"
"$tool" export --report summary --format pdf -o "$work/summary.pdf" "$key" &&
  at_level "$work/summary.pdf" && ok "the summary: its streams at level $level" ||
  fail "the summary at level $level"
"$tool" archive --archive "$work/a.sqlite" add "$key" "$data/sample_full.512" >/dev/null &&
  "$tool" archive --archive "$work/a.sqlite" diff --any-id "$(sha256sum "$key" | cut -c1-16)" \
    "$(sha256sum "$data/sample_full.512" | cut -c1-16)" --format pdf -o "$work/diff.pdf" &&
  at_level "$work/diff.pdf" && ok "the comparison: its streams at level $level" ||
  fail "the comparison at level $level"

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
