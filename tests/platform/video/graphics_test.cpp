// The graphics library over the EGA adapter: what the screen module relies on from each call.
#include <SDL2/SDL2_gfxPrimitives_font.h>

#include <cstring>
#include <vector>

#include "font8x8.h"
#include "screen_fixture.h"

namespace screen_test {
namespace {

using GraphicsTest = ScreenTest;

// 2048 bytes are 256 characters of 8 rows, one byte a row.
TEST(Font, IsTheCp437TableOfTheHeaderByteForByte) {
  EXPECT_EQ(std::memcmp(pc::font8x8, gfxPrimitivesFontdata, 2048), 0);
  const uint8_t full_block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Character 219 is the full block, so a table in another order would fail here.
  EXPECT_EQ(std::memcmp(pc::font8x8[219], full_block, 8), 0);
}

TEST_F(GraphicsTest, InitgraphStartsInTheDefaultsWithBothPagesBlack) {
  start_graphics();
  EXPECT_EQ(host.opened, 1);
  EXPECT_EQ(getmaxx(), 639);
  EXPECT_EQ(getmaxy(), 349);
  EXPECT_EQ(getcolor(), 15);
  EXPECT_EQ(getx(), 0);
  EXPECT_EQ(console.ega.rgb(14), 0xFFFF55u);
  EXPECT_EQ(console.ega.rgb(8), 0x555555u);
  EXPECT_EQ(console.ega.rgb(6), 0xAA5500u);
}

TEST_F(GraphicsTest, WithoutADisplayInitgraphFailsWithTheHostsReason) {
  host.display_ok = false;
  host.no_display_reason = "No available video device";
  int driver = EGA, mode = EGAHI;
  initgraph(&driver, &mode, "");
  const int r = graphresult();
  // Reading the result clears it, so it is kept in r for the message that follows.
  EXPECT_EQ(r, grNotDetected);
  EXPECT_EQ(graphresult(), grOk);  // read once
  EXPECT_STREQ(grapherrormsg(r), "Graphics hardware not detected (No available video device)");
  // Nothing is drawn outside graphics mode.
  putpixel(1, 1, 15);
  EXPECT_EQ(at(1, 1), 0);
}

TEST_F(GraphicsTest, OtherDriversAndModesAreRefused) {
  int driver = VGA, mode = 2;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grNotDetected);
  driver = EGA;
  mode = EGALO;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grInvalidMode);
  // Both requests were turned down before any display was opened.
  EXPECT_EQ(host.opened, 0);
}

TEST_F(GraphicsTest, ClosegraphAndRestorecrtmodeCloseTheDisplayOnce) {
  start_graphics();
  closegraph();
  // The display is already closed at this point, and the second call must not close it again.
  restorecrtmode();
  EXPECT_EQ(host.closed, 1);
}

TEST_F(GraphicsTest, FillpolyCoversTheRectangleWithBothCornersIncluded) {
  start_graphics();
  struct Case {
    int x1, y1, x2, y2;
  };
  // An ordinary rectangle, the whole screen and a single pixel.
  for (const Case c : {Case{10, 10, 20, 15}, Case{0, 0, 639, 349}, Case{5, 5, 5, 5}}) {
    setactivepage(0);
    cleardevice();
    const int pts[8] = {c.x1, c.y1, c.x2, c.y1, c.x2, c.y2, c.x1, c.y2};
    // Outline and filling share one colour, so a single count covers the whole shape, borders
    // included.
    setcolor(4);
    setfillstyle(SOLID_FILL, 4);
    fillpoly(4, pts);
    // Both corners belong to the shape, hence the + 1: from (10, 10) to (20, 15) it is 11 * 6 = 66
    // pixels.
    const int area = (c.x2 - c.x1 + 1) * (c.y2 - c.y1 + 1);
    EXPECT_EQ(count(0, 0, 639, 349, 4), area) << c.x1 << "," << c.y1;
  }
}

TEST_F(GraphicsTest, FillpolyOutlinesInTheCurrentColourAndFillsInTheFillColour) {
  start_graphics();
  const int pts[8] = {10, 10, 20, 10, 20, 20, 10, 20};
  setcolor(7);
  setfillstyle(SOLID_FILL, 1);
  fillpoly(4, pts);
  EXPECT_EQ(at(10, 10), 7);
  EXPECT_EQ(at(20, 15), 7);
  EXPECT_EQ(at(15, 15), 1);
  // The square is 11 by 11, or 121 pixels: 40 on the outline and 9 * 9 = 81 inside.
  EXPECT_EQ(count(10, 10, 20, 20, 7), 40);
  EXPECT_EQ(count(10, 10, 20, 20, 1), 81);
}

TEST_F(GraphicsTest, LinesDrawBothEndPoints) {
  start_graphics();
  setcolor(9);
  // Drawn from right to left. Columns 90 to 100 with both ends are 11 pixels.
  line(100, 50, 90, 50);
  EXPECT_EQ(count(0, 0, 639, 349, 9), 11);
  line(3, 3, 7, 9);
  EXPECT_EQ(at(3, 3), 9);
  EXPECT_EQ(at(7, 9), 9);
  rectangle(200, 200, 203, 202);
  // The rectangle is 4 by 3. Of its 12 pixels the 2 inside stay empty, which leaves 10.
  EXPECT_EQ(count(200, 200, 203, 202, 9), 10);
}

TEST_F(GraphicsTest, TextSetsOnlyGlyphPixelsAndRedrawingRecolours) {
  start_graphics();
  setcolor(2);
  outtextxy(0, 0, "\xDB");  // full block: a solid cell
  EXPECT_EQ(count(0, 0, 7, 7, 2), 64);
  setcolor(5);
  outtextxy(0, 0, "A");  // over it: only the glyph's pixels change
  // Counts the set bits of the glyph in the font table, so the expected number does not depend on
  // the drawing code.
  int glyph = 0;
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 8; ++b) glyph += (pc::font8x8['A'][r] >> b) & 1;
  EXPECT_EQ(count(0, 0, 7, 7, 5), glyph);
  // Text leaves its background alone, so the rest of the block is still in colour 2.
  EXPECT_EQ(count(0, 0, 7, 7, 2), 64 - glyph);

  setcolor(3);
  outtextxy(100, 100, "Hi");
  const int first = count(100, 100, 115, 107, 3);
  setcolor(6);
  outtextxy(100, 100, "Hi");
  // The second pass covers exactly the pixels of the first, so text can be recoloured without
  // clearing it.
  EXPECT_EQ(count(100, 100, 115, 107, 6), first);
  EXPECT_EQ(count(100, 100, 115, 107, 3), 0);
}

TEST_F(GraphicsTest, OuttextAdvancesThePositionAndOuttextxyDoesNot) {
  start_graphics();
  moveto(10, 20);
  outtext("abc");
  // Three characters of 8 pixels move the position from 10 to 34.
  EXPECT_EQ(getx(), 34);
  EXPECT_EQ(gety(), 20);
  outtextxy(0, 0, "xyz");
  EXPECT_EQ(getx(), 34);
  EXPECT_EQ(textwidth("abcd"), 32);
  EXPECT_EQ(textheight("a"), 8);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 3);
  // At size 3 each character is 24 pixels wide and high, so two take 48.
  EXPECT_EQ(textwidth("ab"), 48);
  EXPECT_EQ(textheight("a"), 24);
  setcolor(1);
  outtextxy(300, 300, "\xDB");
  // The area counted is larger than the cell, so pixels drawn outside it would be noticed too.
  EXPECT_EQ(count(290, 290, 340, 340, 1), 24 * 24);
}

TEST_F(GraphicsTest, AClippedViewportLimitsTheClearToItsRectangle) {
  start_graphics();
  setfillstyle(SOLID_FILL, 7);
  setcolor(7);
  const int all[8] = {0, 0, 639, 0, 639, 349, 0, 349};
  fillpoly(4, all);
  // The viewport is 10 by 5 pixels, so clearing it must blacken 50 and leave the rest in colour 7.
  setviewport(100, 50, 109, 54, 1);
  clearviewport();
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  EXPECT_EQ(count(0, 0, 639, 349, 0), 50);
  EXPECT_EQ(count(100, 50, 109, 54, 0), 50);
  // Coordinates are relative to the viewport, and drawing is clipped to it.
  setviewport(10, 10, 19, 19, 1);
  setcolor(1);
  // Runs from -5 to 30 in a viewport 10 pixels wide. Only 0 to 9 are drawn, at screen columns 10
  // to 19.
  line(-5, 0, 30, 0);
  EXPECT_EQ(count(0, 0, 639, 349, 1), 10);
  EXPECT_EQ(at(10, 10), 1);
}

TEST_F(GraphicsTest, AViewportOffTheScreenIsRefused) {
  start_graphics();
  setviewport(10, 10, 700, 20, 1);
  EXPECT_EQ(graphresult(), grError);
  viewporttype v{};
  getviewsettings(&v);
  // The right edge at 700 is past 639. The refused call leaves the earlier viewport in force.
  EXPECT_EQ(v.right, 639);
}

TEST_F(GraphicsTest, DrawingGoesToTheActivePageAndTheVisualPageIsShown) {
  start_graphics();
  setactivepage(1);
  setcolor(12);
  putpixel(5, 5, 12);
  EXPECT_EQ(console.ega.pixel(1, 5, 5), 12);
  EXPECT_EQ(console.ega.pixel(0, 5, 5), 0);
  const auto before = console.generation();
  setvisualpage(1);
  // Switching the page changes the picture without any drawing, so the generation has to change as
  // well.
  EXPECT_NE(console.generation(), before);
  std::vector<uint32_t> rgb(640 * 350);
  console.compose(rgb.data());
  // The pixel was drawn on page 1 only, so light red here shows that the visual page is the one
  // composed.
  EXPECT_EQ(rgb[5 * 640 + 5], 0xFF5555u);
}

TEST_F(GraphicsTest, ImagesArePutBackElsewhereUnchanged) {
  start_graphics();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 13; ++x) putpixel(50 + x, 60 + y, (x * 3 + y) % 16);
  const unsigned size = imagesize(50, 60, 62, 79);
  // Four bytes of header, then 20 rows of 4 planes. 13 pixels need 2 bytes a row in each plane,
  // which makes 4 + 160 = 164.
  EXPECT_EQ(size, 4u + 20u * 4u * 2u);
  std::vector<uint8_t> image(size);
  getimage(50, 60, 62, 79, image.data());
  putimage(300, 10, image.data(), COPY_PUT);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(at(300 + x, 10 + y), (x * 3 + y) % 16) << x << "," << y;
  // Column 313 is the first one right of the image. The padding bits that fill up its last byte
  // must not be drawn.
  EXPECT_EQ(at(313, 10), 0);
  // Off the screen it is clipped, not written past the page.
  putimage(630, 340, image.data(), COPY_PUT);
  // The image starts at (630, 340), so the screen's last pixel shows image pixel (9, 9): 36 % 16 =
  // 4.
  EXPECT_EQ(at(639, 349), (9 * 3 + 9) % 16);
  // A full screen would need 4 + 350 * 4 * 80 = 112,004 bytes, too many for 16 bits, and FFFFh
  // says so.
  EXPECT_EQ(imagesize(0, 0, 639, 349), 0xFFFFu);
}

TEST_F(GraphicsTest, SetbkcolorShowsColourZeroInTheChosenColour) {
  start_graphics();
  setbkcolor(BLUE);
  // Only the colour shown for index 0 changes, and choosing black brings the usual one back.
  EXPECT_EQ(console.ega.rgb(0), 0x0000AAu);
  setbkcolor(BLACK);
  EXPECT_EQ(console.ega.rgb(0), 0u);
}

}  // namespace
}  // namespace screen_test
