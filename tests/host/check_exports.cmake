# Checks that the library exports exactly the functions of skewmend.def,
# under their plain names, and (for the DLL) imports only system DLLs.
# Run with -DLIBRARY=... -DDEF_FILE=... -DSTDCALL_DEF_FILE=... -DOBJDUMP=...
# -DNM=...
# The export names of a module definition, sorted; `decoration` is what
# follows each name on its line (nothing, or the stdcall argument size).
function(def_names file decoration out)
  file(STRINGS ${file} lines)
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)${decoration}[ \t]*$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

def_names(${DEF_FILE} "" expected)
# The stdcall import library's names are the same functions, decorated.
def_names(${STDCALL_DEF_FILE} "@[0-9]+" decorated)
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
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
  string(REGEX MATCHALL "[0-9a-f]+ [TtDdBbRr] [^\n]+" entries "${symbols}")
  set(exported "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[0-9a-f]+ . " "" name "${entry}")
    list(APPEND exported ${name})
  endforeach()
endif()
list(SORT exported)

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${exported}], expected [${expected}]")
endif()
message(STATUS "${LIBRARY} exports exactly: ${exported}")
