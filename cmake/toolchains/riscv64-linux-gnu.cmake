# Builds for 64-bit RISC-V Linux with Debian's cross compilers; runs under
# qemu-riscv64.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(quizmaze_triple riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
