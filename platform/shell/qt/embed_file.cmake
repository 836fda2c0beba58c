# Writes OUT, a header holding the bytes of IN as the NUL-terminated array NAME.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\n#pragma once\n"
                    "inline constexpr char ${NAME}[] = {${bytes} 0x00};\n")
