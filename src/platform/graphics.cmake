# The screen, mouse and keyboard of the PC, added to the platform library. The 8 x 8 font is
# taken at build time from SDL2_gfx's header (Debian libsdl2-gfx-dev, zlib licence).
find_file(GROVIK_FONT_HEADER SDL2_gfxPrimitives_font.h PATH_SUFFIXES SDL2 REQUIRED)
set(font_source ${CMAKE_CURRENT_BINARY_DIR}/font8x8.cpp)
add_custom_command(
  OUTPUT ${font_source}
  COMMAND ${CMAKE_COMMAND} -DIN=${GROVIK_FONT_HEADER} -DOUT=${font_source}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/font8x8.cmake
  DEPENDS ${GROVIK_FONT_HEADER} ${CMAKE_CURRENT_SOURCE_DIR}/font8x8.cmake
  COMMENT "Converting the 8 x 8 code page 437 font"
  VERBATIM)
target_sources(grv_platform PRIVATE
  ${font_source}
  graphics.cpp
  graphics_adapter.cpp
  graphics_console.cpp
  mouse_driver.cpp
  bios_keyboard.cpp
)
