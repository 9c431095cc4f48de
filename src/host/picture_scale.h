// The window's picture: the 640 x 350 screen scaled onto a 4:3 view, nearest neighbour, each
// window pixel taking the screen pixel under its centre. Plain arithmetic, no SDL.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// The screen row under the centre of view row `y` (and the same for columns).
int source_row(int y, int src_h, int view_h);
// The first view row that shows screen row `row` or a later one; view_h for src_h.
int first_view_row(int row, int src_h, int view_h);

// View rows [from, to) of `src` (src_w x src_h) scaled to view_w x view_h, written to `dst`
// (the view's row 0), rows `pitch` pixels apart, each pixel ORed with `opaque`.
void scale_nearest(const uint32_t* src, int src_w, int src_h, uint32_t* dst, std::size_t pitch,
                   int view_w, int view_h, int from, int to, uint32_t opaque);

}  // namespace pc
