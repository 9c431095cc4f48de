// The screen regions, the button widget with its lamp, and the number boxes.
#include "vid_fixture.h"

namespace screen_test {
namespace {

// Each test starts on a screen filled with colour 8, so whatever is drawn in another colour stands
// out. Unlit lamps and the yes/no faces have that same colour and do not.
class ButtonsTest : public VidTest {
 protected:
  void SetUp() override {
    VidTest::SetUp();
    paint(0, 0, 639, 349, 8);
  }
};

// Positions follow from the cell's corner (176, 38): the face starts 2 pixels in, the lamp 10 and
// the label 26 to the right, both 5 down.
TEST_F(ButtonsTest, PatternButtonFiveHasItsFaceLampAndLabelInPlace) {
  EXPECT_EQ(inner_x(&pattern_region, 5), 176);
  EXPECT_EQ(inner_y(&pattern_region, 5), 38);
  vid_button_text(PATTERN_REGION, 5, "Rock 1");
  // The face (178, 40)..(318, 52), just inside the border.
  EXPECT_EQ(count(178, 40, 318, 52, 5) + count(178, 40, 318, 52, 14) + count(178, 40, 318, 52, 8),
            141 * 13);
  // Opposite corners have the face's colour and the pixels just left and right of it the
  // background's, which fixes its width at 141.
  EXPECT_EQ(at(178, 40), 5);
  EXPECT_EQ(at(318, 52), 5);
  EXPECT_EQ(at(177, 40), 8);
  EXPECT_EQ(at(319, 52), 8);
  EXPECT_TRUE(text_at(202, 43, "Rock 1", 14));
  EXPECT_TRUE(text_at(186, 43, bulb, 8));  // the lamp, off
  vid_set_button(&pattern_region, 5, 1);
  EXPECT_TRUE(text_at(186, 43, bulb, 10));
  vid_set_button(&pattern_region, 5, 0);
  EXPECT_TRUE(text_at(186, 43, bulb, 8));
}

// A region with lamps indents its labels by 26 pixels, one without by 10, where the lamp would
// otherwise stand.
TEST_F(ButtonsTest, LabelIndentAndFaceByRegion) {
  struct Case {
    int region, index, face, label_x, label_y;
    bool lamp;
  };
  const Case cases[] = {
      {CONTROL1_REGION, 3, 1, 128 + 26, 206 + 5, true},
      {CONTROL2_REGION, 2, 4, 260 + 10, 222 + 5, false},
      {YESNO_REGION, 1, 8, 310 + 10, 308 + 5, false},
  };
  for (const Case& c : cases) {
    vid_button_text(c.region, c.index, "Go");
    const SCREEN_BLOCK* b = blocklist[c.region];
    const int cx = inner_x(b, c.index), cy = inner_y(b, c.index);
    EXPECT_EQ(at(cx + 2, cy + 2), c.face) << c.region;
    EXPECT_TRUE(text_at(c.label_x, c.label_y, "Go", 14)) << c.region;
    // Without a lamp the bulb must be absent at that spot, so the expected value is the flag
    // itself.
    EXPECT_EQ(text_at(cx + 10, cy + 5, bulb, 8), c.lamp) << c.region;
  }
}

TEST_F(ButtonsTest, AShortListLabelsTheFirstCellsAndBlanksTheRest) {
  // Old labels in all six cells make sure that the blank ones below were really cleared.
  for (int i = 0; i < 6; ++i) vid_button_text(CONTROL2_REGION, i, "Old");
  // The null text ends the list; cells 3 to 5 have no entry.
  const VID_BUTTON list[] = {{"Name", 25}, {"Insert", 28}, {"Delete", 29}, {nullptr, 0}};
  vid_button_textlist(CONTROL2_REGION, list);
  EXPECT_TRUE(text_at(270, 195, "Name", 14));
  EXPECT_TRUE(text_at(270, 211, "Insert", 14));
  EXPECT_TRUE(text_at(270, 227, "Delete", 14));
  for (int i = 3; i < 6; ++i) {
    const int cy = 190 + 16 * i;
    // The whole face, 93 by 13 pixels, is back to colour 4; for cell 3 that is rows 240 to 252.
    EXPECT_EQ(count(262, cy + 2, 354, cy + 14, 4), 93 * 13) << i;
  }
}

TEST_F(ButtonsTest, LampsOutsideTheRegionAreNotDrawn) {
  // The lamps are asked for lit, in colour 10, because an unlit one would not show against the
  // background.
  vid_set_button(&pattern_region, -1, 1);
  vid_set_button(&pattern_region, 40, 1);
  EXPECT_EQ(count(0, 0, 639, 349, 8), 640 * 350);
}

TEST_F(ButtonsTest, BlankYesNoButtonsShowOnlyTheirBorders) {
  draw_buttons(&yesno_region);
  // An empty text still draws the face, here in the background's own colour.
  vid_button_text(YESNO_REGION, 0, "");
  vid_button_text(YESNO_REGION, 1, "");
  // Inside each cell's border everything is the background's dark grey.
  EXPECT_EQ(count(272, 310, 308, 322, 8), 37 * 13);
  EXPECT_EQ(count(312, 310, 348, 322, 8), 37 * 13);
  EXPECT_EQ(at(275, 309), 7);  // raised: light top
  EXPECT_EQ(at(275, 323), 0);  // dark bottom
}

TEST_F(ButtonsTest, PressedLookIsASunkenBorderAndBack) {
  draw_buttons(&control1_region);
  vid_button_down(&control1_region, 0, 1);
  // Pressing swaps the border's colours: the top row 191 turns from light 7 to black 0 and the
  // bottom row 205 the other way.
  EXPECT_EQ(at(50, 191), 0);
  EXPECT_EQ(at(50, 205), 7);
  vid_button_down(&control1_region, 0, 0);
  EXPECT_EQ(at(50, 191), 7);
  EXPECT_EQ(at(50, 205), 0);
}

TEST_F(ButtonsTest, NumbersAreRightAlignedInABlackBox) {
  vid_display_tempo(95);
  // Black and the digits' colour 2 together fill the box of 28 by 12 pixels, so nothing else shows
  // in it.
  EXPECT_EQ(count(73, 310, 100, 321, 0) + count(73, 310, 100, 321, 2), 28 * 12);
  EXPECT_TRUE(text_at(75, 312, " 95", 2));
  vid_display_tempo(100);
  // 95 was padded with a space to three characters, so 100 starts at the same x.
  EXPECT_TRUE(text_at(75, 312, "100", 2));
  vid_display_beat(12);  // the second digit lands outside the box
  EXPECT_TRUE(text_at(200, 312, "12", 2));
}

}  // namespace
}  // namespace screen_test
