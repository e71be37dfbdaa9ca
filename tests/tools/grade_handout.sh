#!/bin/sh
# Grades keys against a hand-out built for another machine with the staff
# tools of this machine, as staff check what they publish: each key must
# pass every phase through the emulator, and --diagnose must say so of the
# example.
# usage: grade_handout.sh TOOLS_DIR HANDOUT EXAMPLE
set -eu
tools=$1 handout=$2 example=$3
if [ -z "$tools" ] || [ ! -x "$tools/quizmaze-grade" ] ||
  [ ! -x "$tools/quizmaze-key" ]; then
  echo "no staff tools in '$tools' (QUIZMAZE_STAFF_TOOLS_DIR):" \
    "build the default preset first" >&2
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tools/quizmaze-key" --out "$dir/keys" abc zorb0042 x
cp "$example" "$dir/keys/example.txt"
"$tools/quizmaze-grade" --program "$handout" --csv "$dir/grades.csv" "$dir/keys"
# The columns by name: ID, score and outcome of each row.
tr -d '\r' <"$dir/grades.csv" |
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
           { print $col["user_id"], $col["score"], $col["outcome"] }' >"$dir/got"
cat >"$dir/want" <<'END'
ABC_____ 60 completed
X_______ 60 completed
ZORB0042 60 completed
ZORB0042 60 completed
END
diff "$dir/want" "$dir/got"
# Office hours with the same hand-out: --diagnose runs it the same way.
"$tools/quizmaze-key" --diagnose "$example" --program "$handout" >"$dir/diagnosis"
grep -q '^Result       every phase passes, the secret phase too' "$dir/diagnosis" || {
  cat "$dir/diagnosis"
  exit 1
}
