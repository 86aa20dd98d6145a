# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -P EmbedBinary.cmake
# Writes a C++ source defining <ns>::<name> (the bytes) and <ns>::<name>Size.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by EmbedBinary.cmake.\n"
"namespace ${NAMESPACE}\n{\n"
"extern const unsigned char ${SYMBOL}[];\n"
"extern const int ${SYMBOL}Size;\n"
"alignas (8) const unsigned char ${SYMBOL}[] = {\n    ${bytes}\n};\n"
"const int ${SYMBOL}Size = ${size};\n"
"}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
