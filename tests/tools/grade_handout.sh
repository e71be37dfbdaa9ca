#!/bin/sh
# Grades keys against a hand-out built for another machine with the staff
# tools of this machine, as staff check what they publish: each key must
# pass every phase through the emulator.
# usage: grade_handout.sh TOOLS_DIR HANDOUT EXAMPLE
set -eu
tools=$1 handout=$2 example=$3
if [ ! -x "$tools/quizmaze-grade" ] || [ ! -x "$tools/quizmaze-key" ]; then
  echo "no staff tools in $tools: build the default preset first"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tools/quizmaze-key" --out "$dir/keys" abc zorb0042 x
cp "$example" "$dir/keys/example.txt"
"$tools/quizmaze-grade" --program "$handout" --csv "$dir/grades.csv" "$dir/keys"
cut -d, -f2-10 "$dir/grades.csv" >"$dir/got"
cat >"$dir/want" <<'END'
user_id,score,phases_passed,secret_passed,failed_phase,failure_message,no_more_input_warnings,exit_status,outcome
ABC_____,60,7,yes,,,0,0,completed
X_______,60,7,yes,,,0,0,completed
ZORB0042,60,7,yes,,,0,0,completed
ZORB0042,60,7,yes,,,0,0,completed
END
tr -d '\r' <"$dir/got" | diff "$dir/want" -
