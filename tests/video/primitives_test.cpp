// Pages and the drawing primitives of the screen module.
#include "vid_fixture.h"

namespace screen_test {
namespace {

using PrimitivesTest = VidTest;

TEST_F(PrimitivesTest, RectCoversWPlusOneByHPlusOne) {
  rect(0, 0, 639, 349, 5);
  EXPECT_EQ(count(0, 0, 639, 349, 5), 640 * 350);
  new_page();
  rect(10, 20, 4, 2, 3);
  EXPECT_EQ(count(0, 0, 639, 349, 3), 5 * 3);
  EXPECT_EQ(count(10, 20, 14, 22, 3), 15);
  EXPECT_EQ(getcolor(), 3);  // the colour stays set
}

TEST_F(PrimitivesTest, BorderLeavesItsCornersAndItsTopEdgeIsOneShorter) {
  paint(0, 0, 60, 40, 9);
  border(10, 10, 30, 20, 7, 0);
  for (auto [x, y] : {std::pair{10, 10}, {30, 10}, {10, 20}, {30, 20}})
    EXPECT_EQ(at(x, y), 9) << x << "," << y;
  EXPECT_EQ(count(11, 10, 28, 10, 7), 18);  // top: x1 + 1 .. x2 - 2
  EXPECT_EQ(at(29, 10), 9);
  EXPECT_EQ(count(11, 20, 29, 20, 0), 19);      // bottom: x1 + 1 .. x2 - 1
  EXPECT_EQ(count(10, 11, 10, 19, 7), 9);       // left
  EXPECT_EQ(count(30, 11, 30, 19, 0), 9);       // right
  EXPECT_EQ(count(11, 11, 29, 19, 9), 19 * 9);  // inside untouched
  EXPECT_EQ(getcolor(), 0);
}

TEST_F(PrimitivesTest, TextBoxesAndTheirSunkenFrame) {
  paint(0, 0, 200, 100, 8);
  dspborder(50, 40, 3, 1, 0);
  // The box for 3 characters by 1 line at (50, 40): (48, 38) to (75, 49).
  EXPECT_EQ(count(48, 38, 75, 49, 0), 28 * 12);
  // Dark top (27) and left (12), light bottom (28) and right (12), corners and the short top's
  // last pixel untouched (5).
  EXPECT_EQ(other(47, 37, 76, 50, 0), 28 + 12 + 5);
  EXPECT_EQ(at(75, 37), 8);
  EXPECT_EQ(at(48, 37), 0);  // top of the frame, dark
  EXPECT_EQ(at(47, 40), 0);  // left, dark
  EXPECT_EQ(at(60, 50), 7);  // bottom, light
  EXPECT_EQ(at(76, 45), 7);  // right, light
  EXPECT_EQ(at(47, 37), 8);  // corners as they were
  EXPECT_EQ(at(76, 50), 8);
}

TEST_F(PrimitivesTest, DrawingTextTwiceRecoloursItAndOtherTextMixes) {
  setcolor(10);
  xytext(100, 100, "Loop");
  setcolor(2);
  xytext(100, 100, "Loop");
  EXPECT_TRUE(text_at(100, 100, "Loop", 2));
  EXPECT_EQ(count(100, 100, 131, 107, 10), 0);
  xytext(100, 100, "Song");
  EXPECT_FALSE(text_at(100, 100, "Song", 2));  // the glyphs of both
  EXPECT_EQ(getx(), 132);
}

TEST_F(PrimitivesTest, CenterTextHalvesTowardZeroAndKeepsThePosition) {
  moveto(7, 9);
  setcolor(14);
  center_text(50, "abc");  // (639 - 24) / 2 = 307
  EXPECT_TRUE(text_at(307, 50, "abc", 14));
  EXPECT_EQ(getx(), 7);
  hline(60);
  EXPECT_EQ(count(0, 60, 639, 60, 7), 632);
  EXPECT_EQ(at(4, 60), 7);
  EXPECT_EQ(at(635, 60), 7);
}

TEST_F(PrimitivesTest, NewPageTogglesAndClearsFlipPageShowsIt) {
  // The first new page is page 1, then page 0 again.
  new_page();
  EXPECT_EQ(console.ega.active_page(), 1);
  EXPECT_EQ(console.ega.visual_page(), 0);
  rect(0, 0, 9, 9, 4);
  flip_page();
  EXPECT_EQ(console.ega.visual_page(), 1);
  EXPECT_EQ(shown(5, 5), 4);
  new_page();
  EXPECT_EQ(console.ega.active_page(), 0);
  EXPECT_EQ(console.ega.visual_page(), 1);
  rect(0, 0, 639, 349, 2);
  new_page();
  EXPECT_EQ(count(0, 0, 639, 349, 0), 640 * 350);  // page 1 cleared
}

TEST_F(PrimitivesTest, ClearBlockClearsOnlyItsRectangleAndRestoresTheViewport) {
  paint(0, 0, 639, 349, 6);
  clear_block(10, 10, 19, 14);
  EXPECT_EQ(count(0, 0, 639, 349, 0), 50);
  viewporttype v{};
  getviewsettings(&v);
  EXPECT_EQ(v.left, 0);
  EXPECT_EQ(v.right, 639);
  EXPECT_EQ(v.bottom, 349);
  EXPECT_EQ(v.clip, 1);
  clear_block(20, 20, 10, 10);  // empty: nothing
  EXPECT_EQ(count(0, 0, 639, 349, 0), 50);
}

TEST_F(PrimitivesTest, GraphicsFailurePrintsTheMessage) {
  vid_close();
  host.display_ok = false;
  host.no_display_reason = "no display here";
  testing::internal::CaptureStdout();
  EXPECT_EQ(vid_init(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Graphics error: Graphics hardware not detected (no display here)\n");
}

}  // namespace
}  // namespace screen_test
