# Writes the skewmend tool's manual page from its own help: the overview of
# `skewmend --help`, then each command's `skewmend COMMAND --help` as it
# prints it, so the page says what the tool built beside it says.
# Run with -DTOOL=... -DOUTPUT=skewmend.1 -DVERSION=1.0.0 -P SkewmendManPage.cmake

function(run_help out)
  execute_process(COMMAND ${TOOL} ${ARGN} --help OUTPUT_VARIABLE text
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGN} --help failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as troff prints it: backslashes escaped, no line taken for a request.
function(troff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_help(overview)
# The commands: the lines "  NAME   what it does" under "Commands:".
string(REGEX MATCH "\nCommands:\n(  [^\n]*\n)+" listing "${overview}")
string(REGEX MATCHALL "\n  [a-z]+ " names "${listing}")
set(commands "")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  if(NOT name STREQUAL "help")
    list(APPEND commands ${name})
  endif()
endforeach()
if(NOT commands)
  message(FATAL_ERROR "no commands in the help of ${TOOL}:\n${overview}")
endif()

# The overview without its usage line, which the synopsis gives.
string(REGEX REPLACE "^Usage:[^\n]*\n\n" "" overview "${overview}")
troff_text(overview "${overview}")
set(page ".TH SKEWMEND 1 \"\" \"skewmend ${VERSION}\" \"User Commands\"
.SH NAME
skewmend \\- rotate, deskew, measure and replay scanned images with the Skewmend library
.SH SYNOPSIS
.B skewmend
.I COMMAND
.RI [ ARGUMENTS ]
.br
.B skewmend
.I COMMAND
.B \\-\\-help
.SH DESCRIPTION
.nf
${overview}.fi
.SH COMMANDS
")
foreach(command IN LISTS commands)
  run_help(help ${command})
  troff_text(help "${help}")
  string(APPEND page ".SS ${command}\n.nf\n${help}.fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO
The README of the skewmend sources, and skewmend.h for the library the tool
calls.
")
file(WRITE ${OUTPUT} "${page}")
