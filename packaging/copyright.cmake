# Writes the package's copyright file: what is known of the program's licence, and the notice of
# the font built into it, taken whole from the header the font comes from.
#   cmake -DFONT_HEADER=... -DOUT=... -P copyright.cmake
file(READ ${FONT_HEADER} header)
string(FIND "${header}" "/*" open)
string(FIND "${header}" "*/" close)
if(open LESS 0 OR close LESS open)
  message(FATAL_ERROR "${FONT_HEADER} has no leading notice")
endif()
math(EXPR from "${open} + 2")
math(EXPR length "${close} - ${from}")
string(SUBSTRING "${header}" ${from} ${length} notice)
string(STRIP "${notice}" notice)
if(NOT notice MATCHES "Copyright")
  message(FATAL_ERROR "${FONT_HEADER}'s leading comment names no copyright")
endif()
# Debian's copyright files indent every line of a notice by one space, an empty line as " .".
string(REGEX REPLACE "[ \t\r]*\n[ \t]*" "\n" notice "${notice}")
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " indented " ${notice}")
file(WRITE ${OUT} "GROVIK 2.0 Drum Machine, rebuilt in C++20 for Linux.

GROVIK itself:
 The source tree this package was built from holds no licence statement for
 the program; none is given here.

The IBM PC 8 x 8 font (code page 437) built into grovik and grvtool:
 Converted at build time from SDL2_gfxPrimitives_font.h of SDL2_gfx (Debian
 package libsdl2-gfx-dev), whose notice follows as that file gives it.
 .
${indented}\n")
