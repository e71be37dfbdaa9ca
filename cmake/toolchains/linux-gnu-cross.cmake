# Shared by the cross toolchain files: Debian's cross compilers and
# binutils for the triple `quizmaze_triple`, and qemu-user to run what they
# build. Everything is linked statically, the tests too, so the emulator
# needs no target root (-L) to run them.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${quizmaze_triple}-gcc)
set(CMAKE_CXX_COMPILER ${quizmaze_triple}-g++)
# The hand-out's symbol steps and the tests' symbol checks read the target's
# files with the target's tools, not the host's.
foreach(tool AR RANLIB NM OBJCOPY OBJDUMP READELF STRIP)
  string(TOLOWER ${tool} name)
  find_program(CMAKE_${tool} ${quizmaze_triple}-${name} REQUIRED)
endforeach()

find_program(QUIZMAZE_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
if(QUIZMAZE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUIZMAZE_QEMU})
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${quizmaze_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
