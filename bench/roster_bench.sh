#!/usr/bin/env bash
# What the roster check costs: grades a class of 1,050 failing files with
# and without a 1,050-ID roster, side by side in one run, on one job and on
# one per core, and prints both times, the difference (the check itself)
# and the ratio.
#
#   bench/roster_bench.sh [BUILD_DIR]   (default build/default)
#   ROUNDS=5 bench/roster_bench.sh      more rounds (default 3; median)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
for tool in quizmaze quizmaze-key quizmaze-grade; do
  [ -x "$build/$tool" ] || { echo "build $build/$tool first" >&2; exit 2; }
done
rounds="${ROUNDS:-3}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# 900 students hand in their own key with a wrong phase-3 answer, and 150
# hand in a classmate's answers under their own ID: 50 whole (every other
# one saved with CRLF endings), 50 with a wrong phase-5 answer, and 50 with
# their own quotation and the classmate's phases 2 to 7. Each phase a file's
# own ID does not accept is played under the roster, a game per group of
# IDs the phase cannot tell apart.
seq -f 's%07g' 1 900 >"$work/own.ids"
seq -f 'x%07g' 1 150 >"$work/copier.ids"
"$build/quizmaze-key" --out "$work/keys" --roster "$work/own.ids"
"$build/quizmaze-key" --out "$work/copier_keys" --roster "$work/copier.ids"
mkdir "$work/files"
cat "$work/own.ids" "$work/copier.ids" >"$work/roster"
n=0
for f in "$work"/keys/*.txt; do
  n=$((n + 1))
  printf '%s\n' "$(sed -n 1,3p "$f")" $((RANDOM % 1000)) \
    "$(tail -n +5 "$f")" >"$work/files/$n"
  [ "$n" -le 150 ] || continue
  id="x$(printf %07d "$n")"
  copy="$work/files/copy$n"
  if [ "$n" -le 50 ]; then
    printf '%s\n' "$id" "$(tail -n +2 "$f")" >"$copy"
    if [ $((n % 2)) -eq 0 ]; then
      sed -i 's/$/\r/' "$copy"
    fi
  elif [ "$n" -le 100 ]; then
    printf '%s\n' "$id" "$(sed -n 2,5p "$f")" 0 "$(tail -n +7 "$f")" >"$copy"
  else
    printf '%s\n' "$id" "$(sed -n 2p "$work/copier_keys/X$(printf %07d "$n").txt")" \
      "$(tail -n +3 "$f")" >"$copy"
  fi
done

now() { date +%s%N; }
time_grade() {
  local s; s=$(now)
  "$build/quizmaze-grade" "$@" "$work/files" >"$work/out.csv" 2>/dev/null
  echo $((($(now) - s) / 1000000))
}
median() { tr ' ' '\n' | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Prints the median of the without and with times, at the given options.
compare() {
  local plain=() roster=()
  for _ in $(seq "$rounds"); do
    plain+=("$(time_grade "$@")")
    roster+=("$(time_grade "$@" --roster "$work/roster")")
  done
  echo "$(echo "${plain[*]}" | median) $(echo "${roster[*]}" | median)"
}
one="$(compare --jobs 1)"
all="$(compare)"
failed="$(grep -c ',failed,' "$work/out.csv" || true)"
flagged() { grep -E "$1" "$work/out.csv" | grep -c 'passes .* under roster ID' || true; }
whole="$(flagged '/copy([1-9]|[1-4][0-9]|50),')"
part="$(flagged '/copy(5[1-9]|[6-9][0-9]|100),')"
quote="$(flagged '/copy(10[1-9]|1[1-4][0-9]|150),')"
honest="$(flagged '/[0-9]+,')"
echo "$failed failing files, roster of $(sort -u "$work/roster" | wc -l) IDs," \
  "$rounds rounds (median); flagged: $whole of 50 whole copies (25 CRLF)," \
  "$part of 50 with a wrong phase 5, $quote of 50 copies of phases 2-7," \
  "$honest of 900 honest"
show() {
  awk -v jobs="$1" -v p="$2" -v r="$3" 'BEGIN {
    printf "%2d jobs: without roster %5d ms, with %5d ms: check %5d ms, ratio %.2f\n",
      jobs, p, r, r - p, r / p }'
}
show 1 $one
show "$(nproc)" $all
