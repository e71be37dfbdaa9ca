#!/usr/bin/env bash
# Measures what one full passing run of the hand-out program costs, side by
# side with the floor (the least a program reading the same answer file can
# do) built static and dynamic, and with the normal dynamically linked build;
# then the hand-outs for the other machines under qemu-user, each beside the
# floor built for its machine and run under the same emulator.
# BATCHES and RUNS (per batch) set the sample; the figures are medians.
set -euo pipefail
cd "$(dirname "$0")/.."

batches="${BATCHES:-31}"
runs="${RUNS:-300}"
answers="${ANSWERS:-examples/answers.txt}"

for preset in handout default; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target quizmaze >/dev/null
done
out=build/bench
mkdir -p "$out"
cc -O2 -o "$out/floor-dynamic" bench/floor.c
cc -O2 -static -o "$out/floor-static" bench/floor.c
cc -O2 -static -o "$out/launcher" bench/launcher.c
cc -O2 -static -nostdlib -o "$out/empty" bench/empty.c

# Only a full pass counts: every phase and the secret phase run.
build/handout/quizmaze "$answers" </dev/null | grep -q '^RESULTS: 60 / 40 points$'

echo "$(nproc) cores; $(uname -sr); answers: $answers"
"$out/launcher" "$batches" "$runs" "$answers" \
  "floor, static=$out/floor-static" \
  "hand-out (static)=build/handout/quizmaze" \
  "floor, dynamic=$out/floor-dynamic" \
  "normal build (dynamic)=build/default/quizmaze" \
  "empty (launcher's own)=$out/empty"

# The hand-outs of the other machines, each under its emulator beside the
# floor built by the same cross compiler (static, -O2) and run under the
# same emulator: the ratio is what the program adds there.
for arch in aarch64 riscv64; do
  if ! command -v "$arch-linux-gnu-gcc" >/dev/null || ! command -v "qemu-$arch" >/dev/null; then
    echo "$arch: no cross compiler or qemu-$arch; skipped"
    continue
  fi
  cmake --preset "handout-$arch" >/dev/null
  cmake --build --preset "handout-$arch" --target quizmaze >/dev/null
  "$arch-linux-gnu-gcc" -O2 -static -o "$out/floor-$arch" bench/floor.c
  qemu=$(command -v "qemu-$arch")
  program="build/handout-$arch/quizmaze-$arch"
  "$qemu" "$program" "$answers" </dev/null | grep -q '^RESULTS: 60 / 40 points$'
  echo
  echo "$arch under $("$qemu" --version | head -n 1)"
  "$out/launcher" "$batches" "$((runs / 10))" "$answers" \
    "floor, static, $arch=$qemu $out/floor-$arch" \
    "hand-out, $arch=$qemu $program"
done
