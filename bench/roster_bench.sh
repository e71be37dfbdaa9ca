#!/usr/bin/env bash
# What the roster check costs: grades a class of 1,000 failing files with
# and without a 1,000-ID roster, side by side in one run, on one job and on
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
# 900 students hand in their own key with a wrong phase-3 answer, and 100
# hand in a classmate's key under their own ID with a wrong phase-5 answer.
# Each file is played under the roster IDs that share its quotation (about
# 40 of 1,000).
seq -f 's%07g' 1 900 >"$work/own.ids"
"$build/quizmaze-key" --out "$work/keys" --roster "$work/own.ids"
mkdir "$work/files"
cp "$work/own.ids" "$work/roster"
n=0
for f in "$work"/keys/*.txt; do
  n=$((n + 1))
  printf '%s\n' "$(sed -n 1,3p "$f")" $((RANDOM % 1000)) \
    "$(tail -n +5 "$f")" >"$work/files/$n"
  if [ "$n" -le 100 ]; then
    id="x$(printf %07d "$n")"
    echo "$id" >>"$work/roster"
    printf '%s\n' "$id" "$(sed -n 2,5p "$f")" 0 "$(tail -n +7 "$f")" \
      >"$work/files/copy$n"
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
copies="$(grep '/copy[0-9]*,.*passes .* under roster ID' "$work/out.csv" | wc -l)"
honest="$(grep -v '/copy[0-9]*,' "$work/out.csv" | grep -c 'passes .* under roster ID' || true)"
echo "$failed failing files, roster of $(sort -u "$work/roster" | wc -l) IDs," \
  "$rounds rounds (median); flagged: $copies of 100 copies, $honest of 900 honest"
show() {
  awk -v jobs="$1" -v p="$2" -v r="$3" 'BEGIN {
    printf "%2d jobs: without roster %5d ms, with %5d ms: check %5d ms, ratio %.2f\n",
      jobs, p, r, r - p, r / p }'
}
show 1 $one
show "$(nproc)" $all
