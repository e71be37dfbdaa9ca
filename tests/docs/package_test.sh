#!/bin/sh
# The staff package, built from this build tree and unpacked into an empty
# root as dpkg would install it: the tools run from there, write a key and
# grade it with the program installed beside them, and the manual pages and
# the staff guide are where man and a reader look.
# usage: package_test.sh CPACK BUILD_DIR
set -eu
cpack=$1 build=$2
for command in dpkg-deb dpkg-shlibdeps; do
  command -v $command >/dev/null || { echo "$command is not installed"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -B "$dir/out" >"$dir/cpack.log" ||
  { cat "$dir/cpack.log"; exit 1; }
set -- "$dir"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { ls -l "$dir/out"; exit 1; }
package=$1
[ "$(dpkg-deb --field "$package" Package)" = quizmaze-staff ]
dpkg-deb -x "$package" "$dir/root"
bin=$dir/root/usr/bin
version=$(dpkg-deb --field "$package" Version)
[ "$("$bin/quizmaze-key" --version)" = "quizmaze-key $version" ]
[ "$("$bin/quizmaze-grade" --version)" = "quizmaze-grade $version" ]
for file in share/man/man1/quizmaze-key.1 share/man/man1/quizmaze-grade.1 \
  share/man/man6/quizmaze.6 share/doc/quizmaze/staff.md; do
  [ -f "$dir/root/usr/$file" ] || { echo "missing: /usr/$file"; exit 1; }
done
# A key passes every phase and the secret phase: 60 points.
mkdir "$dir/submissions"
"$bin/quizmaze-key" zorb0042 >"$dir/submissions/zorb0042.txt"
"$bin/quizmaze-grade" --csv "$dir/grades.csv" "$dir/submissions" 2>/dev/null
tr -d '\r' <"$dir/grades.csv" |
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
           { print $col["user_id"], $col["score"], $col["outcome"] }' >"$dir/got"
echo "ZORB0042 60 completed" | diff - "$dir/got"
