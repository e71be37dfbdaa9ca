#!/usr/bin/env bash
# Checks the format of the C and C++ files, then builds and runs every test:
# the optimised build (with the memcheck cases), the sanitizer build (with a
# short fuzz session), a Release (-O3) build of everything and the hand-out
# builds (x86-64, and AArch64 and RISC-V under qemu-user), all with warnings
# as errors; then the hand-out bundle and the staff package.
# Installs what a fresh machine lacks first.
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
command -v python3 >/dev/null || needed+=(python3)
command -v git >/dev/null || needed+=(git)
command -v clang-format >/dev/null || needed+=(clang-format)
# A read error is injected into the program's reads.
command -v strace >/dev/null || needed+=(strace)
# The class page is tested in a real browser.
command -v chromium >/dev/null || needed+=(chromium)
# The manual pages are rendered; the staff package is built and unpacked.
command -v groff >/dev/null || needed+=(groff-base)
command -v dpkg-shlibdeps >/dev/null || needed+=(dpkg-dev)
# The fuzz target links libFuzzer from the runtime of the clang installed,
# whatever its version and this machine's architecture.
if command -v clang >/dev/null; then
  runtime="$(clang --print-runtime-dir)"
  [ -f "$runtime/libclang_rt.fuzzer.a" ] ||
    [ -f "$runtime/libclang_rt.fuzzer-$(uname -m).a" ] ||
    needed+=("libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev")
else
  needed+=(libclang-rt-dev)
fi
compgen -G '/usr/lib/*/cmake/GTest' >/dev/null || [ -d /usr/lib/cmake/GTest ] ||
  needed+=(libgtest-dev libgmock-dev)
# The hand-out program links statically: it needs the C library's and the
# C++ library's archives (g++ brings both, but a machine may lack either).
if command -v g++ >/dev/null; then
  [[ "$(g++ -print-file-name=libc.a)" == /* ]] || needed+=(libc6-dev)
  [[ "$(g++ -print-file-name=libstdc++.a)" == /* ]] || needed+=(libstdc++-12-dev)
fi
# The hand-outs for 64-bit ARM and RISC-V: the cross compilers, the
# emulator that runs them and their tests, the gdb that debugs them there
# and GoogleTest's sources to build for them.
command -v aarch64-linux-gnu-g++ >/dev/null || needed+=(g++-aarch64-linux-gnu)
command -v riscv64-linux-gnu-g++ >/dev/null || needed+=(g++-riscv64-linux-gnu)
{ command -v qemu-aarch64 && command -v qemu-riscv64; } >/dev/null || needed+=(qemu-user)
command -v gdb-multiarch >/dev/null || needed+=(gdb-multiarch)
[ -f /usr/src/googletest/googletest/CMakeLists.txt ] || needed+=(googletest)
if [ ${#needed[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${needed[@]}"
fi

# Every tracked C and C++ file as .clang-format has it.
git ls-files -z -- '*.c' '*.h' '*.cc' | xargs -0 clang-format --dry-run -Werror

export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset default
cmake --workflow --preset asan
cmake --workflow --preset release
cmake --workflow --preset handout
# After default: they grade their hand-out with its staff tools.
cmake --workflow --preset handout-aarch64
cmake --workflow --preset handout-riscv64
# The archive handed to students and the staff package, each checked.
cmake --workflow --preset bundle
cpack --preset staff
