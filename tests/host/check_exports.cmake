# Checks that the library exports exactly the functions of skewmend.def,
# under their plain names, and (for the DLL) imports only system DLLs; the
# Linux shared library also the ELF_ONLY_EXPORTS (comma-separated names, or
# patterns with * that may match any number of functions), all under the
# version node ELF_VERSION_NODE, and carries the SONAME.
# Run with -DLIBRARY=... -DDEF_FILE=... -DSTDCALL_DEF_FILE=... -DOBJDUMP=...
# -DNM=... [-DELF_ONLY_EXPORTS=... -DELF_VERSION_NODE=... -DSONAME=...]
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SkewmendExports.cmake)

skewmend_def_names(${DEF_FILE} "" expected)
# The stdcall import library's names are the same functions, decorated.
skewmend_def_names(${STDCALL_DEF_FILE} "@[0-9]+" decorated)
if(NOT decorated STREQUAL expected)
  message(FATAL_ERROR "${STDCALL_DEF_FILE} names [${decorated}], "
                      "${DEF_FILE} [${expected}]")
endif()

if(LIBRARY MATCHES "\\.dll$")
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${LIBRARY}")
  endif()
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  set(exported "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND exported ${name})
  endforeach()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|user32|advapi32|msvcrt)\\.dll$")
      message(FATAL_ERROR "${LIBRARY} depends on ${dll}, not a system DLL")
    endif()
  endforeach()
else()
  # The shared library may export the ELF-only functions too (names, or
  # patterns with *), every one under the library's version node, and names
  # itself by its SONAME.
  set(elf_only_names "")
  set(elf_only_regex "")
  string(REPLACE "," ";" elf_only "${ELF_ONLY_EXPORTS}")
  foreach(entry IN LISTS elf_only)
    if(entry MATCHES "\\*")
      string(REPLACE "*" "[A-Za-z0-9_]*" regex "${entry}")
      list(APPEND elf_only_regex "^${regex}$")
    elseif(entry)
      list(APPEND elf_only_names ${entry})
    endif()
  endforeach()
  list(APPEND expected ${elf_only_names})
  list(SORT expected)
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
  string(REPLACE "." "\\." node "${ELF_VERSION_NODE}")
  string(REGEX MATCHALL "[0-9a-f]+ [TtDdBbRr] [^\n]+" entries "${symbols}")
  set(exported "")
  set(by_patterns "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[0-9a-f]+ . " "" name "${entry}")
    if(NOT name MATCHES "^([^@]+)@@${node}$")
      message(FATAL_ERROR "${LIBRARY} exports ${name}, not under version "
                          "${ELF_VERSION_NODE}")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(by_pattern FALSE)
    foreach(regex IN LISTS elf_only_regex)
      if(name MATCHES "${regex}")
        set(by_pattern TRUE)
      endif()
    endforeach()
    if(by_pattern)
      list(APPEND by_patterns ${name})
    else()
      list(APPEND exported ${name})
    endif()
  endforeach()
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "\n +SONAME +([^\n]+)\n")
    message(FATAL_ERROR "${LIBRARY} has no SONAME")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL SONAME)
    message(FATAL_ERROR "${LIBRARY} is named ${CMAKE_MATCH_1}, expected ${SONAME}")
  endif()
endif()
list(SORT exported)

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${exported}], expected [${expected}]")
endif()
message(STATUS "${LIBRARY} exports exactly: ${exported} ${by_patterns}")
