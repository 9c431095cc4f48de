// The scrolling list and the program window over it.
#include <cstdio>
#include <cstring>

#include "vid_fixture.h"

namespace screen_test {
namespace {

// Every test starts on the main screen with the whole store filled with numbered text, so the text
// on a row tells which list line is drawn there.
class ScrollTest : public VidTest {
 protected:
  void SetUp() override {
    VidTest::SetUp();
    ASSERT_EQ(vid_main_screen(), 1);
    for (int i = 0; i < WINTEXT_LINES; ++i)
      std::snprintf(wintext[i], sizeof wintext[i], "L%03d", i);
  }
  // The text on visible row k of the window, in colour c.
  bool row(int k, const char* s, int c) const { return text_at(370, 202 + 8 * k, s, c); }
  static const char* line(int i) { return wintext[i]; }
  const SCROLL_REGION& w() const { return vid_window(); }
};

TEST_F(ScrollTest, ANewWindowShowsItsHeaderAndLinesWithoutAHighlight) {
  vid_display_new_window(20, "SONG");
  EXPECT_TRUE(text_at(370, 194, "SONG", 14));
  // -1 means no line is current, so every visible row is in the plain colour 2; a current line is
  // drawn in 10.
  EXPECT_EQ(w().current, -1);
  EXPECT_EQ(vid_display_window_offset(), 0);
  for (int k = 0; k < 15; ++k) EXPECT_TRUE(row(k, line(k), 2)) << k;
  // The scroll bar: up triangle, light shade, down triangle.
  EXPECT_TRUE(text_at(602, 202, "\x1E", 7));
  EXPECT_TRUE(text_at(602, 210, "\xB0", 7));
  EXPECT_TRUE(text_at(602, 314, "\x1F", 7));
  vid_display_new_window(3, "FILES");
  EXPECT_TRUE(text_at(370, 194, "FILES", 14));
  EXPECT_TRUE(row(2, line(2), 2));
  // Three lines fill rows 0 to 2; row 3 starts at y 202 + 8 * 3 = 226, and row 14 ends at 321.
  EXPECT_EQ(count(370, 226, 601, 321, 2), 0);  // rows past the list are empty
}

TEST_F(ScrollTest, MovingFrom13To14ScrollsByOneLine) {
  vid_display_new_window(40, "");
  vid_display_window_line(13);
  EXPECT_EQ(w().offset, 0);
  EXPECT_TRUE(row(13, line(13), 10));
  vid_display_window_line(14);
  // Past row 13 the list moves instead of the highlight: 14 - 13 = 1.
  EXPECT_EQ(w().offset, 1);
  EXPECT_TRUE(row(13, line(14), 10));
  EXPECT_TRUE(row(12, line(13), 2));
  EXPECT_TRUE(row(14, line(15), 2));
  for (int k = 0; k < 12; ++k) EXPECT_TRUE(row(k, line(k + 1), 2)) << k;
}

TEST_F(ScrollTest, MovingBackOneLineRedrawsTheWholeList) {
  vid_display_new_window(40, "");
  vid_display_window_line(24);  // offset 24 - 13 = 11
  vid_display_window_line(11);
  vid_display_window_line(10);
  EXPECT_EQ(w().offset, 10);
  vid_display_window_line(9);
  EXPECT_EQ(w().offset, 9);
  EXPECT_TRUE(row(0, line(9), 10));
  for (int k = 1; k < 15; ++k) EXPECT_TRUE(row(k, line(9 + k), 2)) << k;
}

TEST_F(ScrollTest, AJumpTo100In175LinesGivesOffset87) {
  vid_display_new_window(175, "");
  vid_display_window_line(0);
  vid_display_window_line(100);
  // 100 - 13 = 87 puts the new current line on row 13.
  EXPECT_EQ(w().offset, 87);
  EXPECT_TRUE(row(13, line(100), 10));
  EXPECT_TRUE(row(14, line(101), 2));
  EXPECT_TRUE(row(0, line(87), 2));
}

TEST_F(ScrollTest, ScrollBarRowsSelectLines) {
  vid_display_new_window(3, "");
  // Rows 1 to 13 follow 3 * pos / 15: row 4 gives 12 / 15 = 0, row 5 gives 1, row 10 gives 2. The
  // loop does not read entries 0 and 14, the triangles.
  const int want[15] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1};
  for (int pos = 1; pos <= 13; ++pos) {
    vid_display_window_line(1);
    EXPECT_EQ(vid_display_window_pos(pos), want[pos]) << pos;
  }
  // The triangles step from the current line, held inside the list.
  vid_display_window_line(0);
  EXPECT_EQ(vid_display_window_pos(0), 0);
  vid_display_window_line(2);
  EXPECT_EQ(vid_display_window_pos(14), 2);
  vid_display_window_line(1);
  EXPECT_EQ(vid_display_window_pos(14), 2);
  // The call moves the selection itself, so the highlight is already on the line it returned.
  EXPECT_TRUE(row(2, line(2), 10));
}

TEST_F(ScrollTest, ScrollBarRowsOfALongList) {
  vid_display_new_window(175, "");
  vid_display_window_line(50);
  // The proportion alone would give 175 * 13 / 15 = 151, which would leave the end of the list out
  // of reach.
  EXPECT_EQ(vid_display_window_pos(13), 174);  // the row above the down triangle: the last line
  EXPECT_EQ(vid_display_window_pos(6), 70);    // 175 * 6 / 15
  // The order matters: the triangles step from the 70 just selected, up to 69 and back down.
  EXPECT_EQ(vid_display_window_pos(0), 69);
  EXPECT_EQ(vid_display_window_pos(14), 70);
}

TEST_F(ScrollTest, AppendingALineRaisesTheTotalByOne) {
  vid_display_new_window(5, "");
  // A line equal to the total leaves it alone; 6 is above 5 and adds one, and 9 also adds just
  // one, giving 7.
  vid_display_window_line(5);
  EXPECT_EQ(w().total, 5);
  vid_display_window_line(6);
  EXPECT_EQ(w().total, 6);
  vid_display_window_line(9);
  EXPECT_EQ(w().total, 7);
  vid_display_window_shrink();
  EXPECT_EQ(w().total, 6);
}

TEST_F(ScrollTest, UpdatingALineErasesTheOldText) {
  vid_display_new_window(10, "");
  vid_display_window_line(4);
  std::strcpy(wintext[4], "------");
  vid_display_window_line(4);
  EXPECT_TRUE(row(4, "------", 10));
  // Row 4 covers y 234 to 241; this looks for plain-coloured remains across its full width.
  EXPECT_EQ(count(370, 234, 601, 241, 2), 0);
}

TEST_F(ScrollTest, AnEmptyListSelectsNothing) {
  vid_display_new_window(0, "");
  EXPECT_EQ(vid_display_window_pos(5), -1);
  EXPECT_EQ(w().current, -1);
  vid_display_window_shrink();
  EXPECT_EQ(w().total, 0);
}

TEST_F(ScrollTest, TheWindowNeverReachesPastItsStore) {
  vid_display_new_window(1000, "");
  // The total stops one short of the store, so the last line that can be selected is WINTEXT_LINES
  // - 2.
  EXPECT_EQ(w().total, WINTEXT_LINES - 1);
  vid_display_window_line(WINTEXT_LINES - 2);
  EXPECT_EQ(w().offset, WINTEXT_LINES - 2 - 13);
  vid_display_window_line(WINTEXT_LINES);  // refused
  vid_display_window_line(-3);
  // Neither refused call moved the selection.
  EXPECT_EQ(w().current, WINTEXT_LINES - 2);
}

}  // namespace
}  // namespace screen_test
