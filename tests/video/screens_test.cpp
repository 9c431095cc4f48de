// The intro, main and farewell screens.
#include <cstring>
#include <vector>

#include "alloc.h"
#include "grvkern.h"
#include "vid_fixture.h"

namespace screen_test {
namespace {

using ScreensTest = VidTest;

TEST_F(ScreensTest, TheIntroScreenIsDrawnOnPageOneAndShown) {
  // Without stereo the hint would read "(where available)" instead of naming the S key.
  stereo_available = 1;
  vid_intro_screen();
  EXPECT_EQ(console.ega.active_page(), 1);
  EXPECT_EQ(console.ega.visual_page(), 1);
  EXPECT_TRUE(text_at(0, 341, title, 9));
  EXPECT_TRUE(text_at(438, 62, "2.0", 9));
  EXPECT_TRUE(text_at(440, 280, "ENTER to continue", 7));
  EXPECT_TRUE(text_at(440, 292, "ESC to quit", 7));
  EXPECT_TRUE(text_at(69, 292, "S to engage", 7));
  EXPECT_TRUE(text_at(45, 280, " )) In Stereo ((", 7));
  // The name in letters three times the size: the G's top row starts at (199 + 48, 48).
  EXPECT_EQ(count(199, 24, 439, 95, 9) > 2000, true);
}

// The hint is centred in a width of 17 characters, or 136 pixels, from x = 45. "M for mono" has 10
// characters, so it starts at 45 + (136 - 80) / 2 = 73; "S to engage" has 11 and starts at 69. The
// full 17 characters start at 45 itself.
TEST_F(ScreensTest, TheStereoHintNamesTheOtherKeyAndShorterTextReplacesLonger) {
  stereo_available = 1;
  vid_intro_screen();
  vid_stereo_display(1);
  EXPECT_TRUE(text_at(73, 292, "M for mono", 7));
  vid_stereo_display(0);
  EXPECT_TRUE(text_at(69, 292, "S to engage", 7));
  // Nothing of "M for mono" is left: the box holds only the new text.
  EXPECT_EQ(count(43, 290, 68, 301, 7), 0);
  stereo_available = 0;
  vid_stereo_display(1);
  EXPECT_TRUE(text_at(45, 292, "(where available)", 7));
}

TEST_F(ScreensTest, TheMainScreenShowsTheDefaultProgramsPatternNames) {
  // The program must be loaded before the main screen is drawn, since the button faces take their
  // names from the pattern table.
  ASSERT_EQ(dsq_setup_offline(), 1);
  ASSERT_NE(dsq_load_canned(DEFAULT_GRV), 0);
  vid_intro_screen();
  ASSERT_EQ(vid_main_screen(), 1);
  // The intro used page 1, so the next new page is page 0.
  EXPECT_EQ(console.ega.visual_page(), 0);
  EXPECT_STREQ(pattern[0].name, "REST");
  for (int i = 0; i < MAX_PATTERNS; ++i) {
    const int cx = inner_x(&pattern_region, i), cy = inner_y(&pattern_region, i);
    EXPECT_TRUE(text_at(cx + 26, cy + 5, pattern[i].name, 14)) << i << " " << pattern[i].name;
    EXPECT_TRUE(text_at(cx + 10, cy + 5, bulb, 8)) << i;
  }
  EXPECT_TRUE(text_at((639 - 8 * 25) / 2, 8, title, 14));
  // The number boxes sit in the gaps of the labels.
  EXPECT_TRUE(text_at(27, 312, "TEMPO", 7));
  EXPECT_TRUE(text_at(27 + 80, 312, "BPM", 7));
  EXPECT_TRUE(text_at(160, 312, "BEAT", 7));
  EXPECT_TRUE(text_at(160 + 56, 312, "/4", 7));
  EXPECT_TRUE(text_at(16, 30 + 8 * 2, "P", 7));
  EXPECT_TRUE(text_at(619, 210 + 8, "P", 7));
  EXPECT_EQ(vid_window().total, grvhdr.song_ttl);
  EXPECT_EQ(at(2, 2), 8);
  EXPECT_EQ(at(4, 4), 7);  // the frame
}

TEST_F(ScreensTest, AnEmptyNameGivesABlankFaceWithTheLampOff) {
  std::memset(pattern[7].name, 0, sizeof pattern[7].name);
  ASSERT_EQ(vid_main_screen(), 1);
  const int cx = inner_x(&pattern_region, 7), cy = inner_y(&pattern_region, 7);
  // Every pixel of the 141 by 13 face must be the face colour 5 or the unlit lamp's 8, which
  // leaves no room for stray pixels of a name in 14.
  EXPECT_EQ(
      count(cx + 2, cy + 2, cx + 142, cy + 14, 5) + count(cx + 2, cy + 2, cx + 142, cy + 14, 8),
      141 * 13);
  EXPECT_TRUE(text_at(cx + 10, cy + 5, bulb, 8));
}

TEST_F(ScreensTest, WithoutMemoryForTheWindowTheIntroStaysShown) {
  vid_intro_screen();
  std::vector<void*> taken;
  while (void* p = farmalloc(farcoreleft() > 0 ? farcoreleft() : 1)) taken.push_back(p);
  EXPECT_EQ(vid_main_screen(), 0);
  EXPECT_EQ(console.ega.visual_page(), 1);
  // The drawing checks read the active page, so it is set to the page still shown before looking
  // for the setup message.
  setactivepage(1);
  EXPECT_TRUE(text_at((639 - 8 * 22) / 2, 224, "Setting up drum kit...", 14));
  // Given back so that later tests find memory again.
  for (void* p : taken) farfree(p);
}

TEST_F(ScreensTest, TheFarewellScreenHidesThePointerForGood) {
  vid_intro_screen();
  ASSERT_EQ(vid_main_screen(), 1);
  mouse_show();
  ASSERT_TRUE(console.mouse.pointer_shown());
  // Pages alternate: intro on 1, main on 0, farewell on 1 again.
  vid_bye_screen();
  EXPECT_FALSE(console.mouse.pointer_shown());
  EXPECT_EQ(console.ega.visual_page(), 1);
  EXPECT_TRUE(text_at(0, 341, title, 8));
  // Rows 0 to 340 must be black, 341 rows in all; the title starts just below, at 341.
  EXPECT_EQ(count(0, 0, 639, 340, 0), 640 * 341);
}

}  // namespace
}  // namespace screen_test
