// The browser host's picture handed over by what changed: the rectangles cover every changed
// pixel and nothing else's rows, and what the canvas is left holding is the new picture.
#include "picture_changes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int W = 16, H = 10;

// Spreads each 0xRRGGBB value into the bytes red, green, blue and a full alpha: 0x102030 becomes
// 10 20 30 FF.
std::vector<uint8_t> as_rgba(const std::vector<uint32_t>& rgb) {
  std::vector<uint8_t> out;
  for (const uint32_t p : rgb) {
    out.insert(out.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                           static_cast<uint8_t>(p), 0xFF});
  }
  return out;
}

struct Change {
  const char* what;
  std::vector<int> pixels;  // y * W + x of each pixel changed
  // Four numbers a rectangle: left, top, right, bottom, the last two exclusive. Pixel (5, 3) alone
  // is 5, 3, 6, 4.
  std::vector<int32_t> want;
};

TEST(PictureChanges, TheFirstPictureIsWholeThenOnlyWhatChanged) {
  std::vector<uint32_t> picture(W * H);
  for (int i = 0; i < W * H; ++i) picture[i] = 0x102030u * static_cast<uint32_t>(i % 7);
  pc::ShownPicture shown;
  std::vector<int32_t> rects;
  pc::take_changes(picture.data(), W, H, shown, rects);
  EXPECT_EQ(rects, (std::vector<int32_t>{0, 0, W, H}));
  EXPECT_EQ(shown.rgba, as_rgba(picture));

  // clang-format off
  const Change cases[] = {
    {"nothing",                 {},                          {}},
    {"one pixel",               {3 * W + 5},                 {5, 3, 6, 4}},
    {"a run of rows, widest",   {2 * W + 4, 3 * W + 1, 4 * W + 9}, {1, 2, 10, 5}},
    {"two runs apart",          {0 * W + 0, 9 * W + 15},     {0, 0, 1, 1, 15, 9, 16, 10}},
    {"a whole row",             {5 * W + 0, 5 * W + 15},     {0, 5, 16, 6}},
  };
  // clang-format on
  for (const Change& c : cases) {
    // Flipping all 24 bits guarantees a change. The picture and the shown copy carry over between
    // cases, so each case is compared with the one before. Changed rows that touch share one
    // rectangle: columns 4, 1 and 9 in rows 2 to 4 give 1, 2, 10, 5.
    for (const int p : c.pixels) picture[p] ^= 0xFFFFFFu;
    pc::take_changes(picture.data(), W, H, shown, rects);
    EXPECT_EQ(rects, c.want) << c.what;
    EXPECT_EQ(shown.rgb, picture) << c.what;
    EXPECT_EQ(shown.rgba, as_rgba(picture)) << c.what;
  }
}

TEST(PictureChanges, APictureOfAnotherSizeStartsAgainWhole) {
  const std::vector<uint32_t> small(4 * 3, 0xABCDEFu);
  pc::ShownPicture shown;
  std::vector<int32_t> rects;
  pc::take_changes(small.data(), 4, 3, shown, rects);
  const std::vector<uint32_t> big(W * H, 0xABCDEFu);
  // Both pictures are one colour, so only the new size can call for a whole redraw.
  pc::take_changes(big.data(), W, H, shown, rects);
  EXPECT_EQ(rects, (std::vector<int32_t>{0, 0, W, H}));
  EXPECT_EQ(shown.rgba, as_rgba(big));
  // The list still holds the last call's rectangle unless that was cleared; a zero width must
  // leave it empty.
  pc::take_changes(big.data(), 0, H, shown, rects);
  EXPECT_TRUE(rects.empty());
}

}  // namespace
