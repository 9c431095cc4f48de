#include "picture_scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Size {
  int w, h;
};

// The views of the window sizes the host opens with, and odd ones a user may drag to.
const Size VIEWS[] = {{1280, 960}, {960, 720}, {640, 480}, {1036, 777},
                      {1000, 750}, {700, 525}, {333, 250}, {641, 481}};

}  // namespace

TEST(PictureScale, EachWindowPixelTakesTheScreenPixelUnderItsCentre) {
  for (const Size v : VIEWS) {
    for (int y = 0; y < v.h; ++y) {
      // The centre y + 1/2 lies in screen row r: r <= (y + 1/2) * 350 / h < r + 1.
      const int r = pc::source_row(y, 350, v.h);
      ASSERT_LE(int64_t{2} * r * v.h, (2 * int64_t{y} + 1) * 350) << v.w << " " << y;
      ASSERT_GT(int64_t{2} * (r + 1) * v.h, (2 * int64_t{y} + 1) * 350) << v.w << " " << y;
    }
    // Every screen row shows, from its first view row on, in order.
    for (int r = 0; r <= 350; ++r) {
      const int first = pc::first_view_row(r, 350, v.h);
      if (first < v.h) {
        EXPECT_GE(pc::source_row(first, 350, v.h), r) << v.h << " row " << r;
      }
      if (first > 0) {
        EXPECT_LT(pc::source_row(first - 1, 350, v.h), r) << v.h << " row " << r;
      }
    }
  }
  // At twice the size every screen column is two window columns.
  for (int x = 0; x < 1280; ++x) EXPECT_EQ(pc::source_row(x, 640, 1280), x / 2);
}

TEST(PictureScale, ARowRangeIsDrawnAsTheWholePictureWouldBe) {
  std::vector<uint32_t> src(640 * 350);
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; ++x)
      src[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)] = (x << 9) | y;
  for (const Size v : VIEWS) {
    const std::size_t pitch = static_cast<std::size_t>(v.w) + 3;  // rows wider than the view
    std::vector<uint32_t> whole(pitch * static_cast<std::size_t>(v.h), 7);
    pc::scale_nearest(src.data(), 640, 350, whole.data(), pitch, v.w, v.h, 0, v.h, 0xFF000000u);
    for (int y = 0; y < v.h; ++y)
      for (int x = 0; x < v.w; ++x) {
        const auto row = static_cast<std::size_t>(pc::source_row(y, 350, v.h));
        const auto col = static_cast<std::size_t>(pc::source_row(x, 640, v.w));
        const uint32_t want = src[row * 640 + col] | 0xFF000000u;
        ASSERT_EQ(whole[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x)], want)
            << v.w << "x" << v.h << " at " << x << "," << y;
      }
    // Screen rows 100 to 139 changed: only their view rows are written, the rest left alone.
    std::vector<uint32_t> part(whole.size(), 7);
    const int from = pc::first_view_row(100, 350, v.h), to = pc::first_view_row(140, 350, v.h);
    pc::scale_nearest(src.data(), 640, 350, part.data(), pitch, v.w, v.h, from, to, 0xFF000000u);
    for (int y = 0; y < v.h; ++y) {
      const auto row = static_cast<std::size_t>(y) * pitch;
      const bool drawn = y >= from && y < to;
      EXPECT_EQ(drawn, pc::source_row(y, 350, v.h) >= 100 && pc::source_row(y, 350, v.h) < 140);
      for (int x = 0; x < v.w; ++x)
        ASSERT_EQ(part[row + static_cast<std::size_t>(x)],
                  drawn ? whole[row + static_cast<std::size_t>(x)] : 7u)
            << v.w << "x" << v.h << " at " << x << "," << y;
      EXPECT_EQ(part[row + static_cast<std::size_t>(v.w)], 7u);  // beyond the view: untouched
    }
  }
}
