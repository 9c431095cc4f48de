# Converts the IBM PC 8 x 8 font (code page 437) of SDL2_gfx's font header into the platform's
# own table. Run as a script: cmake -DIN=<header> -DOUT=<source> -P font8x8.cmake
file(READ "${IN}" text)
# Drop the comments first: the glyph comments name their codes in hexadecimal too.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
string(FIND "${text}" "{" open)
string(FIND "${text}" "}" close)
if(open LESS 0 OR close LESS open)
  message(FATAL_ERROR "font8x8: no table in ${IN}")
endif()
math(EXPR len "${close} - ${open}")
string(SUBSTRING "${text}" ${open} ${len} table)
string(REGEX MATCHALL "0[xX][0-9a-fA-F][0-9a-fA-F]?" bytes "${table}")
list(LENGTH bytes count)
if(NOT count EQUAL 2048)
  message(FATAL_ERROR "font8x8: ${IN} holds ${count} bytes, not the 2048 of 256 glyphs")
endif()
set(body "")
set(i 0)
foreach(b IN LISTS bytes)
  math(EXPR col "${i} % 8")
  if(col EQUAL 0)
    string(APPEND body "    {")
  endif()
  string(APPEND body "${b},")
  if(col EQUAL 7)
    string(APPEND body "},\n")
  endif()
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated at build time from ${IN} (zlib licence); do not edit.
#include \"font8x8.h\"

namespace pc {
const uint8_t font8x8[256][8] = {
${body}};
}  // namespace pc
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
