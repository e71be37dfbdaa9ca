# Cuts the hand-out's symbol table down to the player's interface and the C
# library's own global names: drops every local symbol (source file names,
# internal helpers, the C library's private names that would shadow the
# interface's) and every global of ours that the interface does not list.
# A listed name the program does not define as it is written (a C++ name,
# say) fails the step.
# The code and data stay byte for byte what the linker wrote; the step fails
# otherwise. Run with cmake -P and:
#   NM, OBJCOPY  the toolchain's own tools
#   PROGRAM      the linked program, cut in place
#   OURS         a file naming our object files and archives, one a line
#   NAMES        the list of kept names, one a line, # for comments
cmake_minimum_required(VERSION 3.25)

foreach(variable NM OBJCOPY PROGRAM OURS NAMES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "cut_symbols: ${variable} is not set")
  endif()
endforeach()

file(STRINGS "${NAMES}" lines)
set(kept "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line AND NOT line MATCHES "^#")
    list(APPEND kept "${line}")
  endif()
endforeach()

# The defined global names of `files`, as nm lists them: "name type value
# size" lines, with a header line per archive member.
function(global_names out)
  execute_process(
    COMMAND "${NM}" --defined-only --extern-only --format=posix ${ARGN}
    OUTPUT_VARIABLE listing
    COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) [A-Za-z] ")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

file(STRINGS "${OURS}" our_files)
global_names(ours ${our_files})
global_names(linked "${PROGRAM}")
foreach(name IN LISTS kept)
  if(NOT name IN_LIST linked)
    message(FATAL_ERROR
      "cut_symbols: ${name} is not a global name of ${PROGRAM}; is it "
      "declared with C linkage?")
  endif()
endforeach()
set(unlisted "${ours}")
list(REMOVE_ITEM unlisted ${kept})
set(keep "${linked}")
if(unlisted)
  list(REMOVE_ITEM keep ${unlisted})
endif()
list(JOIN keep "\n" keep_text)
file(WRITE "${PROGRAM}.keep" "${keep_text}\n")

# The program as linked stays beside the cut one, for the tests to compare.
file(COPY_FILE "${PROGRAM}" "${PROGRAM}.uncut")
# Locals first: a kept name keeps every symbol of that name, and the C
# library has local ones called state and next_line.
execute_process(
  COMMAND "${OBJCOPY}" --discard-all "${PROGRAM}.uncut" "${PROGRAM}.cut"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${OBJCOPY}" --strip-all "--keep-symbols=${PROGRAM}.keep"
          "${PROGRAM}.cut"
  COMMAND_ERROR_IS_FATAL ANY)

function(section_bytes program section out)
  execute_process(
    COMMAND "${OBJCOPY}" -O binary "--only-section=${section}" "${program}"
            "${out}"
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
foreach(section .text .rodata .data)
  section_bytes("${PROGRAM}.uncut" ${section} "${PROGRAM}${section}.before")
  section_bytes("${PROGRAM}.cut" ${section} "${PROGRAM}${section}.after")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${PROGRAM}${section}.before"
            "${PROGRAM}${section}.after"
    RESULT_VARIABLE differs)
  file(REMOVE "${PROGRAM}${section}.before" "${PROGRAM}${section}.after")
  if(differs)
    message(FATAL_ERROR "cut_symbols: ${section} of ${PROGRAM} changed")
  endif()
endforeach()
file(RENAME "${PROGRAM}.cut" "${PROGRAM}")
