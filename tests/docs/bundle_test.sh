#!/bin/sh
# The hand-out bundle as a student unpacks it: the three hand-outs, the
# player's guide and SHA256SUMS in one folder named after the version, the
# sums right, each program built for its machine, the x86-64 one passing
# the shipped example.
# usage: bundle_test.sh ARCHIVE SOURCE_DIR
set -eu
archive=$1 source=$2
name=$(basename "$archive" .tar.gz)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
tar -xzf "$archive" -C "$dir"

cat >"$dir/want" <<END
$name/
$name/SHA256SUMS
$name/playing.md
$name/quizmaze
$name/quizmaze-aarch64
$name/quizmaze-riscv64
END
tar -tzf "$archive" | LC_ALL=C sort >"$dir/got"
diff "$dir/want" "$dir/got"

cd "$dir/$name"
sha256sum --check --strict SHA256SUMS
[ "$(wc -l <SHA256SUMS)" -eq 4 ]
cmp playing.md "$source/docs/playing.md"

# e_machine, bytes 18 and 19 of the ELF header (little-endian): 62 is
# x86-64, 183 AArch64, 243 RISC-V.
machine() { od -An -tu2 -j18 -N2 "$1" | tr -d ' '; }
[ "$(machine quizmaze)" = 62 ]
[ "$(machine quizmaze-aarch64)" = 183 ]
[ "$(machine quizmaze-riscv64)" = 243 ]
for program in quizmaze quizmaze-aarch64 quizmaze-riscv64; do
  [ -x "$program" ] || { echo "$program is not executable"; exit 1; }
done
[ "$(./quizmaze "$source/examples/answers.txt" | tail -n 1)" = \
  "RESULTS: 60 / 40 points" ]
echo "bundle $name checked"
