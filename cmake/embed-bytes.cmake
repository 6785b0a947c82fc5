# Writes a C++ file holding the bytes of IN as the data symbols the wasm driver exports as the
# module's description: tessel_description_bytes and tessel_description_length.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR length "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}.\n"
     "extern \"C\" const unsigned char tessel_description_bytes[] = {\n${bytes}0};\n"
     "extern \"C\" const unsigned int tessel_description_length = ${length};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
