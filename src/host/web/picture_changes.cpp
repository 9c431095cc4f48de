/*
 * Compares the new picture with the kept copy row by row, updates both kept forms only across each
 * row's changed span, and joins neighbouring changed rows into one rectangle.
 */
#include "picture_changes.h"

#include <algorithm>
#include <cstring>

namespace pc {

void take_changes(const uint32_t* now, int w, int h, ShownPicture& shown,
                  std::vector<int32_t>& rects) {
  rects.clear();
  if (w <= 0 || h <= 0) return;
  const std::size_t width = static_cast<std::size_t>(w);
  const std::size_t pixels = width * static_cast<std::size_t>(h);
  // A first picture skips the comparisons: black pixels would match the zeroed copy and keep an
  // alpha of 0.
  const bool first = shown.rgb.size() != pixels;
  if (first) {
    shown.rgb.assign(pixels, 0);
    shown.rgba.assign(pixels * 4, 0);
  }
  bool in_run = false;
  for (int y = 0; y < h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    const uint32_t* to = now + row;
    uint32_t* from = shown.rgb.data() + row;
    if (!first && std::memcmp(to, from, width * sizeof(uint32_t)) == 0) {
      in_run = false;
      continue;
    }
    int x0 = 0, x1 = w;
    // The scans need no bounds: memcmp found a difference in this row, so both stop at one.
    if (!first) {
      while (to[x0] == from[x0]) ++x0;
      while (to[x1 - 1] == from[x1 - 1]) --x1;
    }
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = to[x];
      from[x] = p;
      uint8_t* out = shown.rgba.data() + 4 * (row + static_cast<std::size_t>(x));
      out[0] = static_cast<uint8_t>(p >> 16);
      out[1] = static_cast<uint8_t>(p >> 8);
      out[2] = static_cast<uint8_t>(p);
      out[3] = 0xFF;
    }
    if (in_run) {
      // Widens the last rectangle: row 5 changed over [10, 20), then row 6 over [4, 12), gives 4,
      // 5, 20, 7.
      int32_t* run = rects.data() + rects.size() - 4;
      run[0] = std::min(run[0], x0);
      run[2] = std::max(run[2], x1);
      run[3] = y + 1;
    } else {
      rects.insert(rects.end(), {x0, y, x1, y + 1});
      in_run = true;
    }
  }
}

}  // namespace pc
