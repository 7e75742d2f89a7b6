#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what is there: the
# programs (the installed tarnik-key runs), a compressed manual page for each
# that renders without a warning, the bash completion (which completes), the
# desktop entry (valid without a hint, opening a .512 file) with its icon, the
# MIME package that names .512 key images and knows a key by its signature,
# copyright and changelog; the PostgreSQL module, and with the Qt program
# tarnik-key's PDF module, which the installed tarnik-key finds and uses.  Then the Debian package: lintian finds no error and
# no warning, and the simulator is not in it.
#   usage: install_test.sh BUILD_DIR VERSION WITH_APP(ON|OFF)
set -euo pipefail
build=$1
version=$2
with_app=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null

programs=(tarnik-key tarnik-usi-sim)
files=(share/bash-completion/completions/tarnik-key
       share/doc/tarnik-decoder/copyright share/doc/tarnik-decoder/changelog.gz)
mime_type=application/x-tarnik-key-image
if [ "$with_app" = ON ]; then
  programs+=(tarnik-decoder)
  files+=(share/applications/tarnik-decoder.desktop
          share/icons/hicolor/scalable/apps/tarnik-decoder.svg
          share/mime/packages/tarnik-decoder.xml)
fi
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not installed"
  files+=("share/man/man1/$p.1.gz")
done
for f in "${files[@]}"; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done

# The installed programs run from the prefix.
for p in tarnik-key tarnik-usi-sim; do
  got=$("$prefix/bin/$p" --version 2>&1) || fail "$p --version failed"
  [ "$got" = "$p $version" ] || fail "$p --version printed '$got'"
done

# The modules, found from the installed program's place: the PostgreSQL one
# reaches for a server (none listens on port 1: exit 4, not 3 for no module).
postgres_module=$(cd "$prefix" && find . -name tarnik-archive-postgres.so)
if [ -z "$postgres_module" ]; then
  fail "tarnik-archive-postgres.so is not installed"
else
  [ ! -x "$prefix/$postgres_module" ] || fail "$postgres_module is executable"
  status=0
  "$prefix/bin/tarnik-key" archive --archive postgresql://tarnik@127.0.0.1:1/none list 2>/dev/null ||
    status=$?
  [ $status -eq 4 ] || fail "the installed tarnik-key reached no PostgreSQL module (status $status)"
fi
if [ "$with_app" = ON ]; then
  module=$(cd "$prefix" && find . -name tarnik-key-pdf.so)
  if [ -z "$module" ]; then
    fail "tarnik-key-pdf.so is not installed"
  else
    [ ! -x "$prefix/$module" ] || fail "$module is executable"
    QT_QPA_PLATFORM=offscreen "$prefix/bin/tarnik-key" export --report n1 --format pdf \
      -o "$prefix/n1.pdf" "$(dirname "$0")/../data/sample_small.512" || fail "the installed tarnik-key wrote no PDF"
    [ "$(head -c 5 "$prefix/n1.pdf" 2>/dev/null)" = "%PDF-" ] || fail "the installed tarnik-key's PDF is no PDF"
  fi
fi

# Manual pages: no warning from groff or man.
for p in "${programs[@]}"; do
  page="$prefix/share/man/man1/$p.1.gz"
  [ -f "$page" ] || continue
  warnings=$(zcat "$page" | groff -k -ww -man -Tutf8 -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns on $p.1: $warnings"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns on $p.1: $warnings"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^NAME" || fail "$p.1 renders no NAME"
done

# Bash completion: subcommands, and the values of --format.
completion="$prefix/share/bash-completion/completions/tarnik-key"
got=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  COMP_WORDS=(tarnik-key ex); COMP_CWORD=1; COMP_LINE="tarnik-key ex"; COMP_POINT=${#COMP_LINE}
  _tarnik_key; echo "${COMPREPLY[*]}"
  COMP_WORDS=(tarnik-key export --format ""); COMP_CWORD=3
  COMP_LINE="tarnik-key export --format "; COMP_POINT=${#COMP_LINE}
  _tarnik_key; echo "${COMPREPLY[*]}"' _ "$completion" 2>&1)
[ "$got" = $'export\ntxt html xls pdf csv json' ] || fail "completion gave '$got'"

if [ "$with_app" = ON ]; then
  desktop="$prefix/share/applications/tarnik-decoder.desktop"
  hints=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed: $hints"
  [ -z "$hints" ] || fail "desktop-file-validate says: $hints"
  grep -qx 'Exec=tarnik-decoder %f' "$desktop" || fail "the desktop entry takes no file"
  grep -qx "MimeType=$mime_type;" "$desktop" || fail "the desktop entry names no MIME type"
  # The MIME package compiles and maps *.512 to the key image type.
  out=$(XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime" 2>&1) || fail "update-mime-database: $out"
  [ -z "$out" ] || fail "update-mime-database says: $out"
  grep -q "^50:$mime_type:\*\.512$" "$prefix/share/mime/globs2" || fail "*.512 is not $mime_type"
  # A key image under another name is known by its signature (AA 55 0B at
  # offsets 1 to 3); other bytes are not.
  data=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-mime-XXXXXX")
  printf '\x00\xaa\x55\x0b' > "$data/key.bin"
  head -c 65532 /dev/zero >> "$data/key.bin"
  printf '\x00\xaa\x55\x0a' > "$data/other.bin"
  head -c 65532 /dev/zero >> "$data/other.bin"
  for f in key other; do
    type=$(XDG_DATA_HOME="$data" XDG_DATA_DIRS="$prefix/share" GIO_USE_VFS=local \
           gio info -a standard::content-type "$data/$f.bin" 2>&1 | sed -n 's/^ *standard::content-type: //p')
    if [ $f = key ]; then
      [ "$type" = "$mime_type" ] || fail "a key image named key.bin is '$type', not $mime_type"
    else
      [ "$type" != "$mime_type" ] || fail "a file of format 10 is taken for $mime_type"
    fi
  done
  rm -rf "$data"
  got=$(env -u DISPLAY "$prefix/bin/tarnik-decoder" --version 2>&1) || fail "tarnik-decoder --version"
  [ "$got" = "tarnik-decoder $version" ] || fail "tarnik-decoder --version printed '$got'"
fi

# The package's component leaves the simulator out.
decoder_only="$prefix/decoder-only"
cmake --install "$build" --prefix "$decoder_only" --component decoder >/dev/null
[ -x "$decoder_only/bin/tarnik-key" ] || fail "the component decoder has no tarnik-key"
if [ "$with_app" = ON ] && [ -z "$(find "$decoder_only" -name tarnik-key-pdf.so)" ]; then
  fail "the component decoder has no tarnik-key-pdf.so"
fi
[ -n "$(find "$decoder_only" -name tarnik-archive-postgres.so)" ] ||
  fail "the component decoder has no tarnik-archive-postgres.so"
[ ! -e "$decoder_only/bin/tarnik-usi-sim" ] || fail "the component decoder holds tarnik-usi-sim"
[ ! -e "$decoder_only/share/man/man1/tarnik-usi-sim.1.gz" ] || fail "the component decoder holds tarnik-usi-sim.1.gz"

# The Debian package: lintian says no error and no warning (information is
# fine); the simulator is not in it; the copyright and changelog are.
if [ "$with_app" = ON ]; then
  packages="$prefix/packages"
  mkdir -p "$packages"
  (cd "$build" && cpack -G DEB -B "$packages" >/dev/null) || fail "cpack -G DEB failed"
  deb=$(ls "$packages"/tarnik-decoder_"$version"_*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then
    fail "cpack made no tarnik-decoder_${version}_*.deb"
  else
    report=$(lintian --fail-on error,warning --no-tag-display-limit "$deb" 2>&1) \
      || fail "lintian on $(basename "$deb"): $report"
    echo "$report" | grep -E '^[EW]: ' && fail "lintian reports errors or warnings"
    contents=$(dpkg-deb -c "$deb")
    echo "$contents" | grep -q 'usr/bin/tarnik-usi-sim' && fail "the package holds tarnik-usi-sim"
    for module in tarnik-key-pdf tarnik-archive-postgres; do
      echo "$contents" | grep -Eq " \./usr/lib/(.*/)?tarnik-decoder/modules/$module\.so\$" ||
        fail "the package has no $module.so"
    done
    for f in usr/bin/tarnik-decoder usr/bin/tarnik-key usr/share/doc/tarnik-decoder/copyright \
             usr/share/doc/tarnik-decoder/changelog.gz usr/share/man/man1/tarnik-key.1.gz; do
      echo "$contents" | grep -q " \./$f\$" || fail "the package has no $f"
    done
  fi
fi

[ "$failures" -eq 0 ] && echo "installed and checked: ${#files[@]} files"
exit "$failures"
