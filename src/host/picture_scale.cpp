/*
 * Scales by integer arithmetic alone, so the two row mappings agree exactly. source_row() goes
 * from view to screen and serves columns too; first_view_row() is its inverse, for finding which
 * view rows a screen row touches. scale_nearest() looks its columns up once and then fills rows.
 */
#include "picture_scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pc {

int source_row(int y, int src_h, int view_h) {
  view_h = std::max(view_h, 1);
  // The centre, y + 1/2, is doubled to stay whole: for 350 rows on 700, y = 3 gives 7 * 350 /
  // 1400, row 1.
  const int64_t r = (2 * static_cast<int64_t>(y) + 1) * src_h / (2 * static_cast<int64_t>(view_h));
  return static_cast<int>(std::clamp<int64_t>(r, 0, src_h - 1));
}

int first_view_row(int row, int src_h, int view_h) {
  if (row <= 0) return 0;
  if (row >= src_h) return view_h;
  // The least y with (2y + 1) * src_h >= 2 * row * view_h.
  const int64_t num = 2 * static_cast<int64_t>(row) * view_h - src_h;
  const int64_t den = 2 * static_cast<int64_t>(src_h);
  // Adding den - 1 rounds up. For row 3 of 350 on 700, 3850 / 700 becomes 6, the first y that
  // source_row() maps to 3.
  return static_cast<int>(std::clamp<int64_t>((num + den - 1) / den, 0, view_h));
}

void scale_nearest(const uint32_t* src, int src_w, int src_h, uint32_t* dst, std::size_t pitch,
                   int view_w, int view_h, int from, int to, uint32_t opaque) {
  if (src_w <= 0 || src_h <= 0 || view_w <= 0 || view_h <= 0) return;
  from = std::max(from, 0);
  to = std::min(to, view_h);
  std::vector<int> column(static_cast<std::size_t>(view_w));
  for (int x = 0; x < view_w; ++x)
    column[static_cast<std::size_t>(x)] = source_row(x, src_w, view_w);
  int made = -1;  // the screen row the last written view row shows
  const uint32_t* last = nullptr;
  for (int y = from; y < to; ++y) {
    uint32_t* out = dst + static_cast<std::size_t>(y) * pitch;
    const int row = source_row(y, src_h, view_h);
    // When enlarging, neighbouring view rows often show one screen row; the finished row, `opaque`
    // included, is copied.
    if (row == made && last) {
      std::memcpy(out, last, static_cast<std::size_t>(view_w) * sizeof(uint32_t));
    } else {
      const uint32_t* in = src + static_cast<std::size_t>(row) * static_cast<std::size_t>(src_w);
      for (int x = 0; x < view_w; ++x) out[x] = in[column[static_cast<std::size_t>(x)]] | opaque;
      made = row;
    }
    last = out;
  }
}

}  // namespace pc
