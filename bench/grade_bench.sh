#!/usr/bin/env bash
# Grades the same 2,000 answer files side by side in one run: quizmaze-grade,
# the floor (bench/spawner.c: one thread per job, each starting a run with
# posix_spawn, reading both its outputs to the end and waiting, parsing
# nothing), the safe floor (the same, each run started as the grader must:
# the file handed over as a descriptor, a process group of its own, the
# group killed after it), xargs -P with one job per core and a plain shell
# loop. Prints
# each way's throughput and the ratios, with the core count. Then grades a
# class of 1,000, one folder per student, plainly and with the roster, the
# gradebook and the page, and prints what those add.
#
#   bench/grade_bench.sh [BUILD_DIR]      (default build/default)
#   CORES="2 4 8" bench/grade_bench.sh    also at fewer cores, via taskset
#   ROUNDS=5 bench/grade_bench.sh         more rounds (default 3; median)
#   PROGRAM=build/handout/quizmaze ...    the program the runs start
#   BASELINE=/path/to/quizmaze-grade ...  another grader beside this one
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
program="$(realpath "${PROGRAM:-$build/quizmaze}")"
baseline="${BASELINE:-}"
for tool in quizmaze quizmaze-key quizmaze-grade; do
  [ -x "$build/$tool" ] || { echo "build $build/$tool first" >&2; exit 2; }
done
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no grader $baseline" >&2; exit 2; }
rounds="${ROUNDS:-3}"
all_cores="$(nproc)"
cores_list="${CORES:-$all_cores}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O2 -pthread -o "$work/spawner" bench/spawner.c
# Half the class passes everything, half leaves the secret phase out; every
# fifth file then has a wrong phase-3 answer.
seq -f 's%07g' 1 1000 >"$work/secret.ids"
seq -f 'n%07g' 1 1000 >"$work/plain.ids"
"$build/quizmaze-key" --out "$work/files" --roster "$work/secret.ids"
"$build/quizmaze-key" --out "$work/files" --no-secret --roster "$work/plain.ids"
find "$work/files" -type f | sort >"$work/list"
awk 'NR % 5 == 0' "$work/list" | while read -r f; do
  printf '%s\n' "$(head -3 "$f")" 0 "$(tail -n +5 "$f")" >"$f"
done
count="$(wc -l <"$work/list")"

now() { date +%s%N; }
# Each prints the milliseconds one way takes; $1 is the core count.
time_grader() {
  local s; s=$(now)
  taskset -c "0-$(($2 - 1))" "$1" --program "$program" "$work/files" \
    >"$3" 2>/dev/null
  echo $((($(now) - s) / 1000000))
}
time_tool() { time_grader "$build/quizmaze-grade" "$1" "$work/tool.csv"; }
time_baseline() { time_grader "$baseline" "$1" "$work/baseline.csv"; }
time_floor() {
  local s; s=$(now)
  taskset -c "0-$(($1 - 1))" "$work/spawner" "$1" "$program" <"$work/list"
  echo $((($(now) - s) / 1000000))
}
time_safe() {
  local s; s=$(now)
  taskset -c "0-$(($1 - 1))" "$work/spawner" --safe "$1" "$program" \
    <"$work/list"
  echo $((($(now) - s) / 1000000))
}
time_xargs() {
  local s; s=$(now)
  taskset -c "0-$(($1 - 1))" xargs -d '\n' -P "$1" -n 1 "$program" \
    <"$work/list" >/dev/null 2>&1 || true
  echo $((($(now) - s) / 1000000))
}
time_loop() {
  local s; s=$(now)
  while read -r f; do "$program" "$f" </dev/null >/dev/null 2>&1 || true; done \
    <"$work/list"
  echo $((($(now) - s) / 1000000))
}
median() { tr ' ' '\n' | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
rate() { awk -v n="$count" -v ms="$1" 'BEGIN {printf "%.0f", n * 1000 / ms}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", b / a}'; }

echo "$count answer files, $rounds rounds (median), machine has $all_cores cores"
echo "program: $program"
printf '%5s  %12s  %13s  %12s  %13s  %12s  %10s  %9s  %10s  %10s' cores \
  "tool files/s" "floor files/s" "safe files/s" "xargs files/s" \
  "loop files/s" "tool/floor" "tool/safe" "tool/xargs" "tool/loop"
[ -z "$baseline" ] || printf '  %13s' "tool/baseline"
echo
for cores in $cores_list; do
  tool=() floor=() safe=() xargs_ms=() loop=() base=()
  for _ in $(seq "$rounds"); do
    tool+=("$(time_tool "$cores")")
    floor+=("$(time_floor "$cores")")
    safe+=("$(time_safe "$cores")")
    xargs_ms+=("$(time_xargs "$cores")")
    loop+=("$(time_loop)")
    [ -z "$baseline" ] || base+=("$(time_baseline "$cores")")
  done
  t=$(echo "${tool[*]}" | median)
  f=$(echo "${floor[*]}" | median)
  sf=$(echo "${safe[*]}" | median)
  x=$(echo "${xargs_ms[*]}" | median)
  l=$(echo "${loop[*]}" | median)
  printf '%5s  %12s  %13s  %12s  %13s  %12s  %9sx  %8sx  %9sx  %9sx' \
    "$cores" "$(rate "$t")" "$(rate "$f")" "$(rate "$sf")" "$(rate "$x")" \
    "$(rate "$l")" "$(ratio "$t" "$f")" "$(ratio "$t" "$sf")" \
    "$(ratio "$t" "$x")" "$(ratio "$t" "$l")"
  [ -z "$baseline" ] || printf '  %12sx' "$(ratio "$t" "$(echo "${base[*]}" | median)")"
  echo
done

# A class of 1,000 in one folder per student: every fifth file fails phase
# 3 and every twentieth has CRLF endings (re-run mended for its note).
mkdir -p "$work/class"
n=0
while read -r f; do
  n=$((n + 1))
  id="$(basename "$f" .txt)"
  mkdir -p "$work/class/$id"
  if [ $((n % 20)) -eq 0 ]; then
    sed 's/$/\r/' "$f" >"$work/class/$id/answers.txt"
  else
    cp "$f" "$work/class/$id/answers.txt"
  fi
done < <(grep '/files/S' "$work/list")
time_class() {
  local s; s=$(now)
  "$build/quizmaze-grade" --program "$program" "$@" "$work/class" \
    >"$work/class.csv" 2>/dev/null
  echo $((($(now) - s) / 1000000))
}
plain=() roster=() full=()
for _ in $(seq "$rounds"); do
  plain+=("$(time_class)")
  roster+=("$(time_class --roster "$work/secret.ids")")
  full+=("$(time_class --roster "$work/secret.ids" \
    --gradebook "$work/book.csv" --review "$work/review.csv" \
    --html "$work/class.html")")
done
p=$(echo "${plain[*]}" | median)
r=$(echo "${roster[*]}" | median)
g=$(echo "${full[*]}" | median)
echo "class of $(wc -l <"$work/book.csv" | awk '{print $1 - 1}'), $all_cores cores (median ms):"
printf '%8s  %8s  %20s  %12s  %15s  %16s\n' plain "--roster" \
  "--gradebook --html" "roster/plain" "gradebook/plain" "gradebook/roster"
printf '%8s  %8s  %20s  %11sx  %14sx  %15sx\n' "$p" "$r" "$g" \
  "$(ratio "$p" "$r")" "$(ratio "$p" "$g")" "$(ratio "$r" "$g")"

# No honest file of the class is taken for a copy.
echo "honest files flagged as sharing answers: $(grep -c 'passes .* under roster ID' "$work/class.csv" || true) of 1000"

# The tool graded every file, with the scores the keys call for.
awk -F, 'NR > 1 {n[$3]++} END {for (s in n) printf "score %s: %d files\n", s, n[s]}' \
  "$work/tool.csv" | sort -t' ' -k2n
