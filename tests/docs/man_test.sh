#!/bin/sh
# A manual page renders without a single warning of groff's, carries the
# version the tool prints, and names every option the tool's --help gives.
# usage: man_test.sh PAGE [TOOL]
set -eu
page=$1 tool=${2:-}
command -v groff >/dev/null || { echo "groff is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Plain text: no overstriking for bold and underline.
groff -ww -man -Tascii -P-cbou "$page" >"$dir/text" 2>"$dir/warnings"
if [ -s "$dir/warnings" ]; then
  cat "$dir/warnings"
  exit 1
fi
grep -q '^NAME' "$dir/text"
grep -q '^EXIT STATUS' "$dir/text"
[ -n "$tool" ] || exit 0

version=$("$tool" --version | awk '{ print $NF }')
grep -q "quizmaze $version" "$dir/text" || {
  echo "the page does not carry version $version"
  exit 1
}
"$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u >"$dir/options"
[ -s "$dir/options" ]
missing=0
while read -r option; do
  grep -q -- "$option" "$dir/text" || { echo "missing: $option"; missing=1; }
done <"$dir/options"
exit $missing
