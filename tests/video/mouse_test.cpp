// The MOUSE module: the hit test against the screen regions, the drum-stick pointer, text mode,
// click counting and change detection.
#include <vector>

#include "vid_fixture.h"

namespace screen_test {
namespace {

using pc::MouseButton;

class MouseTest : public VidTest {
 protected:
  // Moves the pointer first because mouse_region takes no coordinates: it tests wherever the
  // pointer stands. The info starts zeroed, so a field that the hit test leaves alone reads as 0.
  REGION_INFO hit(int x, int y, int* result = nullptr) {
    mouse_move(x, y);
    REGION_INFO info{};
    const int r = mouse_region(blocklist, &info);
    if (result) *result = r;
    return info;
  }
};

TEST_F(MouseTest, PointsJustOutsideARegionHitNothing) {
  struct Case {
    int x, y;
  };
  // The first two points miss the pattern region, whose corner is (32, 22), by one pixel: x = 31
  // and y = 21. A miss returns 0 and sets the region to REGION_TTL, one past the last valid region
  // number.
  for (const Case c : {Case{31, 100}, Case{100, 21}, Case{240, 300}, Case{0, 0}, Case{639, 349}}) {
    int r = -1;
    const REGION_INFO info = hit(c.x, c.y, &r);
    EXPECT_EQ(r, 0) << c.x << "," << c.y;
    EXPECT_EQ(info.region, REGION_TTL) << c.x << "," << c.y;
  }
}

TEST_F(MouseTest, PointsInsideGiveRegionColumnRowAndIndex) {
  struct Case {
    int x, y, region, col, row, index;
  };
  // The index counts cells row by row. For (607, 181) in the pattern region, the column is (607 -
  // 32) / 144 = 3 and the row is (181 - 22) / 16 = 9, so with 4 columns the index is 9 * 4 + 3 =
  // 39. The same point is the last pixel of the region on both axes.
  const Case cases[] = {
      {32, 22, PATTERN_REGION, 0, 0, 0},     {607, 181, PATTERN_REGION, 3, 9, 39},
      {605, 210, PROGRAM_REGION, 29, 1, 59}, {223, 285, CONTROL1_REGION, 1, 5, 11},
      {75, 312, TEMPO_REGION, 0, 0, 0},      {349, 323, YESNO_REGION, 1, 0, 1},
  };
  for (const Case& c : cases) {
    int r = 0;
    const REGION_INFO info = hit(c.x, c.y, &r);
    EXPECT_EQ(r, 1) << c.x << "," << c.y;
    EXPECT_EQ(info.region, c.region) << c.x << "," << c.y;
    EXPECT_EQ(info.x, c.col) << c.x << "," << c.y;
    EXPECT_EQ(info.y, c.row) << c.x << "," << c.y;
    EXPECT_EQ(info.index, c.index) << c.x << "," << c.y;
  }
}

// The hit test stops at the first region that matches, so where two regions overlapped, the later
// one could not be clicked.
TEST_F(MouseTest, NoPointOfTheScreenIsInTwoRegions) {
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; ++x) {
      int inside = 0;
      for (int k = 0; k < REGION_TTL; ++k) {
        const SCREEN_BLOCK& b = *blocklist[k];
        // Right and bottom edges are exclusive: the pattern region starts at 32 and has 4 cells of
        // 144, so x = 607 is inside and 608 is not.
        inside += x >= b.x && x < b.x + b.xt * b.xs && y >= b.y && y < b.y + b.yt * b.ys;
      }
      ASSERT_LE(inside, 1) << x << "," << y;
    }
}

// The point (12, 12) lies in both blocks. In the first it is column 1, row 1, giving index 1 * 2 +
// 1 = 3; in the second it would be cell 0, so the index also tells which block was used. The list
// ends with a null pointer.
TEST_F(MouseTest, TheFirstRegionInListOrderWins) {
  const SCREEN_BLOCK a = {0, 0, 10, 10, 2, 2}, b = {5, 5, 10, 10, 2, 2};
  const SCREEN_BLOCK* list[] = {&a, &b, nullptr};
  mouse_move(12, 12);
  REGION_INFO info{};
  EXPECT_EQ(mouse_region(list, &info), 1);
  EXPECT_EQ(info.region, 0);
  EXPECT_EQ(info.index, 3);
}

TEST_F(MouseTest, TheButtonStateComesWithTheHit) {
  move(280, 310);
  button(MouseButton::Left, true);
  deliver_now();
  REGION_INFO info{};
  ASSERT_EQ(mouse_region(blocklist, &info), 1);
  EXPECT_EQ(info.region, YESNO_REGION);
  EXPECT_EQ(info.index, 0);
  EXPECT_EQ(info.button, 1);
  // The left button is still held, so the state is the sum of both bits: 1 for left plus 2 for
  // right.
  button(MouseButton::Right, true);
  deliver_now();
  mouse_region(blocklist, &info);
  EXPECT_EQ(info.button, 3);
  EXPECT_EQ(mouse_button(), 3);
}

// A cell is 8 by 8 pixels, rounded down: 100 / 8 = 12 and 50 / 8 = 6. Going back to graphics mode
// gives the pixel position again, so the mode changes only how it is reported.
TEST_F(MouseTest, TextModeReportsCharacterCells) {
  mouse_move(100, 50);
  mouse_set_mode(MOUSE_TEXT_MODE);
  int x = 0, y = 0, b = -1;
  mouse_pos(&x, &y, &b);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(b, 0);
  mouse_set_mode(MOUSE_GRAPHICS_MODE);
  mouse_pos(&x, &y, &b);
  EXPECT_EQ(x, 100);
}

TEST_F(MouseTest, HideAndShowFollowTheDriversCounter) {
  EXPECT_EQ(mouse_hidden(), 1);
  EXPECT_FALSE(console.mouse.pointer_shown());
  mouse_hide();
  mouse_show();
  // mouse_hidden follows the module's own hide and show calls, while the driver shows the pointer
  // only once its counter is back at 0. After a reset the two can therefore disagree until one
  // more show.
  EXPECT_EQ(mouse_hidden(), 0);
  EXPECT_FALSE(console.mouse.pointer_shown());  // reset left -1, the pair keeps it there
  mouse_show();
  EXPECT_TRUE(console.mouse.pointer_shown());
  mouse_hide();
  mouse_show();
  EXPECT_TRUE(console.mouse.pointer_shown());
}

TEST_F(MouseTest, TheDrumStickIsDrawnAsTabledWithItsHotSpotAboveTheBitmap) {
  // clang-format off
  const char* const rows[16] = {
    ".BB.............", "BWWB............", "BWWBB...........", ".BBWWB..........",
    "..BWWWB.........", "...BWWWB........", "....BWWWB.......", ".....BWWWB......",
    "......BWWWB.....", ".......BWWWB....", "........BWWWB...", ".........BWWWB..",
    "..........BWWWB.", "...........BWWWB", "............BWWB", ".............BBB"};
  // clang-format on
  paint(0, 0, 639, 349, 8);
  flip_page();
  mouse_move(201, 99);
  mouse_show();
  std::vector<uint8_t> pic(640 * 350);
  console.compose_colours(pic.data());
  // The hot spot is (1, -1): the bitmap's top-left pixel is at (200, 100).
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      // A dot is transparent. The background is painted in 8, a colour the shape does not use, so
      // that a wrongly drawn pixel cannot pass for background.
      const int want = rows[r][c] == 'W' ? 15 : rows[r][c] == 'B' ? 0 : 8;
      ASSERT_EQ(pic[(100 + r) * 640 + 200 + c], want) << r << "," << c;
    }
}

TEST_F(MouseTest, EveryShapeHasItsHotSpotOnItsPicture) {
  // The hot spot is the pointer's tip: a pixel the shape draws (the drum stick's lies above it).
  const int hot[9][2] = {{1, 1}, {5, 0}, {0, 3}, {6, 7}, {5, 0}, {7, 4}, {7, 4}, {7, 7}, {7, 7}};
  paint(0, 0, 639, 349, 8);
  std::vector<uint8_t> pic(640 * 350);
  mouse_show();
  // The loop ends before the drum stick, whose hot spot lies outside its bitmap and would fail the
  // check below.
  for (int mp = MP_DEFAULT; mp < MP_DRUM_STICK; ++mp) {
    mouse_pointer(static_cast<mousepointertype>(mp));
    mouse_move(300, 200);
    console.compose_colours(pic.data());
    EXPECT_NE(pic[200 * 640 + 300], 8) << "shape " << mp;
    int drawn = 0;
    // The 16 by 16 bitmap starts at the pointer position less the hot spot. With a hot spot of (5,
    // 0) it covers x 295 to 310 and y 200 to 215.
    for (int y = 200 - hot[mp][1]; y < 216 - hot[mp][1]; ++y)
      for (int x = 300 - hot[mp][0]; x < 316 - hot[mp][0]; ++x) drawn += pic[y * 640 + x] != 8;
    EXPECT_GT(drawn, 8) << "shape " << mp;
  }
}

TEST_F(MouseTest, ClickCountWaitsAQuarterSecondForASecondClick) {
  int n = -1;
  mouse_buttoncount(0, &n);
  EXPECT_EQ(n, 0);
  button(MouseButton::Left, true);
  button(MouseButton::Left, false);
  deliver_now();
  const auto t = host.t;
  // The first click is already delivered; the second is due 100 ms into the call, so it is counted
  // only if the call keeps waiting.
  button(MouseButton::Left, true, 100);
  button(MouseButton::Left, false, 150);
  mouse_buttoncount(0, &n);
  EXPECT_EQ(n, 2);
  EXPECT_GE(host.t - t, 250 * pc::NS_PER_MS);
}

TEST_F(MouseTest, ActionReportsAChangeOnce) {
  mouse_move(17, 19);
  EXPECT_EQ(mouse_action(), 1);
  EXPECT_EQ(mouse_action(), 0);
  // Relative moves add to the last position: 17 + 3 = 20 and 19 - 4 = 15.
  mouse_move_rel(3, -4);
  EXPECT_EQ(mouse_action(), 1);
  int x = 0, y = 0, b = 0;
  mouse_pos(&x, &y, &b);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 15);
}

TEST_F(MouseTest, RangeIsTakenInEitherOrder) {
  // The arguments are an x pair, then a y pair, here each with the larger value first. They give x
  // 100 to 300 and y 80 to 90, so a move to (0, 0) is clamped to (100, 80).
  mouse_range(300, 100, 90, 80);
  mouse_move(0, 0);
  int x = 0, y = 0, b = 0;
  mouse_pos(&x, &y, &b);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 80);
}

}  // namespace
}  // namespace screen_test
