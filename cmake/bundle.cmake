# Builds the hand-out of each machine by its own preset and packs the three
# with the player's guide and their SHA256SUMS into
# quizmaze-handout-VERSION.tar.gz: what staff give students as it is. The
# archive appears under its name only once complete. Run with cmake -P:
#   SOURCE   the source tree, whose presets build the hand-outs
#   OUT      the folder the archive goes to
#   VERSION  the project's version
cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE OUT VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "bundle: ${variable} is not set")
  endif()
endforeach()

set(name quizmaze-handout-${VERSION})
set(stage "${OUT}/${name}")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")

set(files "")
foreach(preset handout handout-aarch64 handout-riscv64)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --preset ${preset}
    WORKING_DIRECTORY "${SOURCE}"
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build --preset ${preset} --target quizmaze
    WORKING_DIRECTORY "${SOURCE}"
    COMMAND_ERROR_IS_FATAL ANY)
  if(preset STREQUAL "handout")
    set(program quizmaze)
  else()
    string(REPLACE "handout-" "quizmaze-" program "${preset}")
  endif()
  file(COPY "${SOURCE}/build/${preset}/${program}" DESTINATION "${stage}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND files ${program})
endforeach()
file(COPY "${SOURCE}/docs/playing.md" DESTINATION "${stage}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND files playing.md)

# As sha256sum writes them, so that `sha256sum -c SHA256SUMS` checks them.
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 "${stage}/${file}" hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE "${stage}/SHA256SUMS" "${sums}")

set(archive "${OUT}/${name}.tar.gz")
file(REMOVE "${archive}.partial")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar czf "${archive}.partial" --format=gnutar
          -- ${name}
  WORKING_DIRECTORY "${OUT}"
  COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${archive}.partial" "${archive}")
file(REMOVE_RECURSE "${stage}")
message(STATUS "bundle: ${archive}")
