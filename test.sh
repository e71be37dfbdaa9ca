#!/usr/bin/env bash
# Builds and runs every test: the optimised build (with the memcheck cases)
# and the sanitizer build (with a short fuzz session). Installs what a
# fresh machine lacks first.
set -euo pipefail
cd "$(dirname "$0")"

needed=()
command -v cmake >/dev/null || needed+=(cmake)
command -v ninja >/dev/null || needed+=(ninja-build)
command -v g++ >/dev/null || needed+=(g++)
command -v clang++ >/dev/null || needed+=(clang)
command -v gdb >/dev/null || needed+=(gdb)
command -v valgrind >/dev/null || needed+=(valgrind)
command -v nm >/dev/null || needed+=(binutils)
[ -d /usr/lib/x86_64-linux-gnu/cmake/GTest ] || needed+=(libgtest-dev libgmock-dev)
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
  needed+=(libclang-rt-14-dev)
if [ ${#needed[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${needed[@]}"
fi

export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset default
cmake --workflow --preset asan
