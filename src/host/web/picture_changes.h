// The page's picture kept up to date by what changed: the canvas is handed only the rectangles of
// the screen that differ from what it shows, so a beat counter that moves costs the page a few
// rows, not the whole screen. Plain arithmetic, no browser.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// What the canvas shows, as the host last handed it.
struct ShownPicture {
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row; empty before the first picture
  std::vector<uint8_t> rgba;  // the same as the canvas takes it: red, green, blue, 255
};

// Brings `shown` up to `now` (w x h pixels, 0xRRGGBB) and lists where it changed in `rects`, four
// numbers a rectangle [x0, x1) x [y0, y1): one for each run of changed rows, as wide as the
// changes in it. All of it the first time; none when nothing changed.
void take_changes(const uint32_t* now, int w, int h, ShownPicture& shown,
                  std::vector<int32_t>& rects);

}  // namespace pc
