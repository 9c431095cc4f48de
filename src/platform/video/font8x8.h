// The IBM PC 8 x 8 character set in code page 437 order: the graphics library's default font.
// Row 0 is the top row of a glyph; bit 7 is its leftmost pixel.
#pragma once

#include <cstdint>

namespace pc {
extern const uint8_t font8x8[256][8];
}  // namespace pc
