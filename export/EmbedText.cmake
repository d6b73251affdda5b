# Writes OUTPUT, a C++ source whose function NAME (in quombix::exporting)
# returns the text of INPUT as a raw string literal.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=Function -DHEADER=export/X.h -P EmbedText.cmake
file(READ "${INPUT}" text)
string(FIND "${text}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the literal's closing delimiter")
endif()
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; edit that file.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace quombix::exporting {\n\n"
  "const char* ${NAME}() {\n"
  "  return R\"embedded(${text})embedded\";\n"
  "}\n\n"
  "}  // namespace quombix::exporting\n")
