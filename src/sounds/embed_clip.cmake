# Writes OUT, a C++ source defining the bytes of IN as quorbel::sounds::kCueClip.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\n#include <cstddef>\n#include <cstdint>\n\nnamespace quorbel::sounds {\nextern const std::uint8_t kCueClip[];\nextern const std::size_t kCueClipSize;\nconst std::uint8_t kCueClip[] = {\n    ${bytes}\n};\nconst std::size_t kCueClipSize = ${size};\n}  // namespace quorbel::sounds\n")
