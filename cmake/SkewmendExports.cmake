# The names a module definition exports, for the build (the Linux version
# script) and for the export check run as a script.

# The export names of a module definition, sorted; `decoration` is what
# follows each name on its line (nothing, or the stdcall argument size).
function(skewmend_def_names file decoration out)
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

# Writes an ELF version script that exports exactly `names` under the
# version node `node` and hides everything else.
function(skewmend_write_version_script file node names)
  set(text "${node} {\n  global:\n")
  foreach(name IN LISTS names)
    if(name)
      string(APPEND text "    ${name};\n")
    endif()
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()
