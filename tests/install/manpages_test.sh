#!/bin/sh
# Holds each tool's manual page against its --help: the options named in the
# page's SYNOPSIS and OPTIONS sections are exactly those --help names, and
# every page (the tools' and tez(3)) renders without a warning.  tezutil has
# no --help (it opens its dialog at once): its page is only rendered.
#   manpages_test.sh RUNTIME_DIR MAN_DIR
set -eu
runtime=$1 man=$2
command -v groff > /dev/null || { echo "groff is missing (Debian package groff-base)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tezman.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The options (-x, --word) a text names, one a line, sorted.
options() {
  sed 's/\\f[BIRP]//g; s/\\-/-/g' | grep -oE '(^|[][ ,(|])--?[A-Za-z][A-Za-z0-9-]*' |
    sed 's/^[][ ,(|]//' | sort -u
}

status=0
for page in "$man"/*.[135]; do
  if ! groff -man -ww -z "$page" 2> "$work/warnings" || [ -s "$work/warnings" ]; then
    echo "$(basename "$page"): groff warns:"; cat "$work/warnings"; status=1
  fi
done
for tool in teztrc tezsim tezhost tezlist tezcheck; do
  page=$man/$tool.1
  [ -f "$page" ] || { echo "$tool has no manual page"; status=1; continue; }
  "$runtime/$tool" --help > "$work/help" || { echo "$tool --help failed"; status=1; continue; }
  options < "$work/help" > "$work/from-help"
  awk '/^\.SH/ { on = ($2 == "SYNOPSIS" || $2 == "OPTIONS") ; next } on' "$page" | options > "$work/from-page"
  [ -s "$work/from-help" ] || { echo "$tool --help names no option"; status=1; }
  if ! diff "$work/from-help" "$work/from-page" > "$work/diff"; then
    echo "$tool: the options of --help (<) and of $tool.1 (>) differ:"
    cat "$work/diff"
    status=1
  else
    echo "$tool: $(tr '\n' ' ' < "$work/from-help")"
  fi
done
exit $status
