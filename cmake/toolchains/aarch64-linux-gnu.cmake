# Builds for 64-bit ARM Linux with Debian's cross compilers; runs under
# qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(quizmaze_triple aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
