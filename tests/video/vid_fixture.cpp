/*
 * Compares screen pixels with the font's glyphs, failing on a missing or a stray pixel.
 */
#include "vid_fixture.h"

#include <cstring>

#include "font8x8.h"

namespace screen_test {

bool VidTest::text_at(int x, int y, const char* s, int c) const {
  for (std::size_t i = 0; i < std::strlen(s); ++i)
    for (int r = 0; r < 8; ++r)
      for (int b = 0; b < 8; ++b) {
        // Bit 0x80 is the leftmost pixel; the cast keeps codes like 0xB0 from indexing negatively.
        const bool set = pc::font8x8[static_cast<uint8_t>(s[i])][r] & (0x80 >> b);
        const int p = at(x + static_cast<int>(i) * 8 + b, y + r);
        if (set != (p == c)) return false;
      }
  return true;
}

}  // namespace screen_test
