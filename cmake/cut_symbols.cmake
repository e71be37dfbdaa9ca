# Cuts the hand-out's symbol table down to the player's interface, the C
# library's own global names and a neutral name for everything else of
# ours: drops every local symbol (source file names, internal helpers, the
# C library's private names that would shadow the interface's) and every
# global of ours that the interface does not list, then names each of our
# other functions and data after its source file's label and a number in
# address order (phase03_1, phase03_data_1, phase03_const_1 for a literal),
# so that objdump and gdb show none of it as an offset of whatever symbol
# comes before it, and no name states a rule. A listed name the program
# does not define as it is written (a C++ name, say), or a source file
# without a label, fails the step.
# The code and data stay byte for byte what the linker wrote; the step fails
# otherwise. Run with cmake -P and:
#   NM, OBJCOPY, READELF  the toolchain's own tools
#   PROGRAM      the linked program, cut in place
#   OURS         a file naming our object files and archives, one a line
#   NAMES        the list of kept names, one a line, and the label of each
#                source file ("quote.cc phase01"); # for comments
cmake_minimum_required(VERSION 3.25)

foreach(variable NM OBJCOPY READELF PROGRAM OURS NAMES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "cut_symbols: ${variable} is not set")
  endif()
endforeach()

file(STRINGS "${NAMES}" lines)
set(kept "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^([^ #]+) +([A-Za-z0-9_]+)$")
    set("label_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  elseif(line AND NOT line MATCHES "^#")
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

# The label of each unlisted global of ours, from the file defining it
# ("dir/main.cc.o: name T ..." or "lib.a[quote.cc.o]: name T ...").
execute_process(
  COMMAND "${NM}" --defined-only --extern-only --format=posix
          --print-file-name ${our_files}
  OUTPUT_VARIABLE listing
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "([^/[]+)\\.o\\]?: ([^ ]+) [A-Za-z] ")
    set(file "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(name IN_LIST unlisted)
      if(NOT DEFINED "label_${file}")
        message(FATAL_ERROR "cut_symbols: ${file} has no label in ${NAMES}")
      endif()
      set("unit_${name}" "${label_${file}}")
    endif()
  endif()
endforeach()

# Each section's index and address, to place the new names in them.
execute_process(
  COMMAND "${READELF}" -SW "${PROGRAM}"
  OUTPUT_VARIABLE listing
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *\\[ *([0-9]+)\\] ([^ ]+) +[A-Za-z_]+ +([0-9a-f]+) ")
    set("section_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    set("base_${CMAKE_MATCH_1}" "${CMAKE_MATCH_3}")
  endif()
endforeach()

# Every function and datum that the linked program names, with the name
# the hand-out gives it, "address|rank|kind|label|section|name": ours (rank
# 0) are the unlisted globals and the locals that follow one of our source
# files' FILE symbol (only our sources are C++), literals (.LC) included,
# which the linker kept for this (--discard-none); they get a label and a
# number. The C library's locals (rank 1) keep their own names, with libc_
# before those the interface also has (libc_next_line), and its literals
# are numbered as libc_const_N: unnamed, its code and data would show as an
# offset of the last name before them, ours included.
execute_process(
  COMMAND "${READELF}" -sW "${PROGRAM}"
  OUTPUT_VARIABLE listing
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${listing}")
set(file "")
set(things "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES
     "^ *[0-9]+: ([0-9a-f]+) +[0-9x]+ ([A-Z_]+) +([A-Z_]+) +[A-Z_]+ +([A-Z0-9_]+) +(.*)$")
    continue()
  endif()
  set(address "${CMAKE_MATCH_1}")
  set(type "${CMAKE_MATCH_2}")
  set(bind "${CMAKE_MATCH_3}")
  set(index "${CMAKE_MATCH_4}")
  set(name "${CMAKE_MATCH_5}")
  if(type STREQUAL "FILE")
    set(file "")
    if(name MATCHES "\\.cc$")
      if(NOT DEFINED "label_${name}")
        message(FATAL_ERROR "cut_symbols: ${name} has no label in ${NAMES}")
      endif()
      set(file "${name}")
    endif()
    continue()
  endif()
  if(NOT index MATCHES "^[0-9]+$" OR NOT type MATCHES "^(FUNC|OBJECT|NOTYPE)$")
    continue()
  endif()
  set(literal FALSE)
  if(name MATCHES "^\\.LC[0-9]+$")
    set(literal TRUE)
  elseif(type STREQUAL "NOTYPE")
    continue()
  endif()
  if(literal)
    set(kind constant)
  elseif(type STREQUAL "FUNC")
    set(kind function)
  else()
    set(kind object)
  endif()
  if((bind STREQUAL "LOCAL" AND file) OR
     (NOT bind STREQUAL "LOCAL" AND DEFINED "unit_${name}"))
    # How many of ours share the name: only a name of one can be renamed.
    if(NOT literal)
      if(NOT DEFINED "uses_${name}")
        set("uses_${name}" 0)
      endif()
      math(EXPR "uses_${name}" "${uses_${name}} + 1")
    endif()
  endif()
  if(bind STREQUAL "LOCAL")
    if(file)
      list(APPEND things "${address}|0|${kind}|${label_${file}}|${index}|${name}")
    elseif(literal)
      list(APPEND things "${address}|1|${kind}|libc|${index}|")
    elseif(name IN_LIST kept)
      list(APPEND things "${address}|1|${kind}||${index}|libc_${name}")
    else()
      list(APPEND things "${address}|1|${kind}||${index}|${name}")
    endif()
  elseif(DEFINED "unit_${name}")
    list(APPEND things "${address}|0|${kind}|${unit_${name}}|${index}|${name}")
  endif()
endforeach()
# Addresses are of one width: sorted as text, they are in address order,
# ours first at an address they share.
list(SORT things)
set(added "")
set(renames "")
set(renamed "")
set(named_address "")
foreach(thing IN LISTS things)
  string(REPLACE "|" ";" fields "${thing}")
  list(GET fields 0 address)
  list(GET fields 2 kind)
  list(GET fields 3 label)
  list(GET fields 4 index)
  list(GET fields 5 new_name)
  set(old_name "")
  # One name per address: a literal two files share, a function's aliases.
  if(address STREQUAL named_address)
    continue()
  endif()
  set(named_address "${address}")
  if(kind STREQUAL "function")
    set(suffix "")
    set(flags "local,function")
  elseif(kind STREQUAL "object")
    set(suffix "_data")
    set(flags "local,object")
  else()
    set(suffix "_const")
    set(flags "local,object")
  endif()
  if(label)
    if(NOT label STREQUAL "libc")
      set(old_name "${new_name}")
    endif()
    set(counter "count_${label}${suffix}")
    if(NOT DEFINED ${counter})
      set(${counter} 0)
    endif()
    math(EXPR ${counter} "${${counter}} + 1")
    set(new_name "${label}${suffix}_${${counter}}")
    if(new_name IN_LIST linked OR new_name IN_LIST kept)
      message(FATAL_ERROR "cut_symbols: ${new_name} is taken")
    endif()
  endif()
  # A function or datum of ours is renamed, which keeps its size (gdb names
  # no datum of size 0); a literal, and a name two of ours share, is added.
  if(old_name AND NOT kind STREQUAL "constant" AND "${uses_${old_name}}" EQUAL 1)
    string(APPEND renames "${old_name} ${new_name}\n")
    list(APPEND renamed "${new_name}")
    continue()
  endif()
  math(EXPR offset "0x${address} - 0x${base_${index}}"
       OUTPUT_FORMAT HEXADECIMAL)
  string(APPEND added
         "--add-symbol \"${new_name}=${section_${index}}:${offset},${flags}\"\n")
endforeach()
file(WRITE "${PROGRAM}.renames" "${renames}")
list(JOIN renamed "\n" renamed_text)
file(WRITE "${PROGRAM}.renamed" "${renamed_text}\n")
list(APPEND keep ${renamed})
file(WRITE "${PROGRAM}.added" "${added}")

list(JOIN keep "\n" keep_text)
file(WRITE "${PROGRAM}.keep" "${keep_text}\n")

# The program as linked stays beside the cut one, for the tests to compare.
file(COPY_FILE "${PROGRAM}" "${PROGRAM}.uncut")
# Ours renamed first, made global or weak for a moment so that dropping the
# locals keeps them (it drops unique ones too, such as an inline constant); locals dropped before the kept names are picked, since a kept
# name keeps every symbol of that name and the C library has local ones
# called state and next_line; then ours are local again.
execute_process(
  COMMAND "${OBJCOPY}" "--redefine-syms=${PROGRAM}.renames"
          "${PROGRAM}.uncut" "${PROGRAM}.cut"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${OBJCOPY}" "--globalize-symbols=${PROGRAM}.renamed"
          "--weaken-symbols=${PROGRAM}.renamed" "${PROGRAM}.cut"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${OBJCOPY}" --discard-all "${PROGRAM}.cut"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${OBJCOPY}" --strip-all "--keep-symbols=${PROGRAM}.keep"
          "@${PROGRAM}.added" "${PROGRAM}.cut"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${OBJCOPY}" "--localize-symbols=${PROGRAM}.renamed"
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
