# Writes the bytes of IN as a C++ array into OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR n "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "#include <cstddef>\n#include <cstdint>\nnamespace tolva {\nextern const std::uint8_t kBuiltinJpeg[] = {${body}};\nextern const std::size_t kBuiltinJpegSize = ${n};\n}\n")
