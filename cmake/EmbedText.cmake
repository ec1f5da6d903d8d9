# Writes OUTPUT, a C++ file defining skewmend::tool::NAME, a char array
# holding the bytes of INPUT and a terminating 0: a text kept in its own
# file (a page template with its style and script) and built into the tool.
#   cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P EmbedText.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Made from ${source} by cmake/EmbedText.cmake; edit that file.\n"
  "namespace skewmend::tool {\n"
  "extern const char ${NAME}[];\n"
  "const char ${NAME}[] = {\n    ${bytes}'\\0'};\n"
  "}  // namespace skewmend::tool\n")
