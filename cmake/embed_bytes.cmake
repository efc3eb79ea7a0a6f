# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=kName -P embed_bytes.cmake
# Writes FILE's bytes as a C++ array `NAME` and its size `NAME`Size.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twenty bytes a line, for a readable file and a compiler that likes short lines.
string(REGEX REPLACE "((0x..,){20})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
  "// Made by cmake/embed_bytes.cmake from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const std::size_t ${NAME}Size;\n"
  "const unsigned char ${NAME}[] = {\n${bytes}0};\n"
  "const std::size_t ${NAME}Size = ${size};\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
