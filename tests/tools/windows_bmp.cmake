# The Windows build of the skewmend tool on BMP files, run under the
# emulator: it makes a tilted test page, deskews it, and a rotation by 0
# about the centre gives the deskewed page back byte for byte.  Writing onto
# the input, by another name too, or over an existing file is refused and
# leaves the file as it was.
# Run with -DTOOL=... -DEMULATOR=... -DWORK=...
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run_tool out)
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN}
                  WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "skewmend ${ARGN} failed (${rc}): ${stderr}")
  endif()
  string(STRIP "${stdout}" stdout)
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

function(refused expected)
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN}
                  WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT stderr MATCHES "${expected}")
    message(FATAL_ERROR "skewmend ${ARGN} gave ${rc}, not 1 with '${expected}': ${stderr}")
  endif()
endfunction()

foreach(depth 1 8 24)
  run_tool(options testpage page${depth}.bmp --depth ${depth} --angle -3 --dpi 50)
  separate_arguments(options UNIX_COMMAND "${options}")
  run_tool(ignored deskew page${depth}.bmp upright${depth}.bmp ${options})
  run_tool(ignored rotate upright${depth}.bmp again${depth}.bmp --angle 0)
  file(SHA256 ${WORK}/upright${depth}.bmp upright)
  file(SHA256 ${WORK}/again${depth}.bmp again)
  if(NOT upright STREQUAL again)
    message(FATAL_ERROR "a rotation by 0 changed the ${depth}-bit page")
  endif()
  file(SIZE ${WORK}/upright${depth}.bmp bytes)
  message(STATUS "${depth}-bit page deskewed: ${bytes} bytes")
endforeach()

file(SHA256 ${WORK}/upright8.bmp upright)
file(SHA256 ${WORK}/again8.bmp again)
refused("is also an input" rotate upright8.bmp ./upright8.bmp --angle 90)
refused("exists; give --overwrite" rotate upright8.bmp again8.bmp --angle 90)
file(SHA256 ${WORK}/upright8.bmp upright_after)
file(SHA256 ${WORK}/again8.bmp again_after)
if(NOT upright_after STREQUAL upright OR NOT again_after STREQUAL again)
  message(FATAL_ERROR "a refused run changed a file")
endif()
