// The pattern view: the grid of instruments against slices, edited by clicks, and heard.
#include <gtest/gtest.h>

#include "grovik_run.h"

namespace app_test {
namespace {

class PatternView : public GrovikTest {};

constexpr int PLAY = 1, LOOP = 3, SAVE = 6, NEW = 9;
constexpr int SEGMENTS = 1;
// Both are among the first 14 lines, so while the list is unscrolled they are window rows too.
constexpr int HIHAT_O = 0, BASS = 10;  // instrument lines
// An empty cell shows BULLET on the first slice of a beat and DOT on the others.
constexpr char BULLET = '\xF9', DOT = '\xFA';

// A new program (every pattern but REST emptied), then pattern 1 in the pattern view.
Script empty_pattern_one() {
  Script s = on_main_screen();
  s.click(main_button(NEW)).click(pattern_button(1));
  return s;
}

// Rows come without their trailing blanks, so a column past the end of the string is a blank cell
// and must not be indexed.
char cell(const Shot& sh, int row, int column) {
  const std::string line = sh.window_row(row);
  return column < static_cast<int>(line.size()) ? line[column] : ' ';
}

TEST_F(PatternView, ClicksStepAHitUpAndDownThroughTheVolumeCharacters) {
  Script s = empty_pattern_one();
  const Point c = window_cell(11, HIHAT_O);
  for (int i = 0; i < 5; ++i) s.click(c).shot("up" + std::to_string(i));
  for (int i = 0; i < 4; ++i) s.click(c, false).shot("down" + std::to_string(i));
  // Four clicks from empty reach the top step, saved as 127; a single click is saved as 31.
  for (int i = 0; i < 4; ++i) s.click(c);  // 127
  s.click(window_cell(12, BASS)).click(window_cell(16, BASS)).click(window_cell(16, BASS));
  s.shot("bass");
  s.click(window_cell(3, BASS), false).shot("bass_gone");  // the name: every Bass hit
  s.click(window_cell(13, BASS)).click(window_cell(28, 3)).shot("right_of_grid");
  // Below the last instrument, once the list has scrolled to its end.
  for (int i = 0; i < 16; ++i) s.key("Down");
  s.click(window_cell(11, 14)).shot("below");
  // Leaving a named-less pattern that has hits asks for its name first.
  s.click(pattern_button(2)).type("Mine").key("Enter").wait(100).shot("left");
  s.click(main_button(SAVE)).type("HITS").key("Enter");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  const char up[] = {'\xB0', '\xB1', '\xB2', '\xDB', '\xDB'};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(cell(r.shot("up" + std::to_string(i)), HIHAT_O, 11), up[i]) << i;
  const char down[] = {'\xB2', '\xB1', '\xB0', BULLET};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(cell(r.shot("down" + std::to_string(i)), HIHAT_O, 11), down[i]) << i;
  EXPECT_EQ(r.shot("up0").message(), "Editing Pattern");
  const Shot b = r.shot("bass");
  EXPECT_EQ(b.window_row(BASS), std::string("Bass       ") + BULLET + '\xB0' + DOT + DOT + BULLET +
                                    '\xB1' + DOT + DOT + BULLET + DOT + DOT + DOT + BULLET + DOT +
                                    DOT + DOT);
  EXPECT_EQ(cell(r.shot("bass_gone"), BASS, 12), DOT);
  EXPECT_EQ(cell(r.shot("bass_gone"), BASS, 16), '\xFA');
  EXPECT_EQ(r.shot("right_of_grid").current_row(), 3);
  EXPECT_EQ(r.shot("below").message(), "Editing Pattern");
  const Shot left = r.shot("left");
  EXPECT_EQ(left.pattern_label(1), "Mine");
  EXPECT_EQ(left.window_header(), "Pattern:");
  EXPECT_TRUE(left.pattern_lamp(2));

  const GrvFile f = parse_grv(r.bytes("HITS.GRV"));
  ASSERT_TRUE(f.ok);
  const PATTERN& p = f.patterns[1];
  EXPECT_STREQ(p.name, "Mine");
  // Two real hits and a closing entry whose nslice is 127; the clicks beside the grid and below
  // the list added none.
  ASSERT_EQ(+p.hit_ttl, 3);
  EXPECT_EQ(p.hit[0].nslice, 0);
  EXPECT_EQ(p.hit[0].dslice, 16);
  EXPECT_EQ(p.hit[0].midicode, 46);
  EXPECT_EQ(p.hit[0].volume, 127);
  EXPECT_EQ(p.hit[1].nslice, 2);
  EXPECT_EQ(p.hit[1].midicode, 35);
  EXPECT_EQ(p.hit[1].volume, 31);
  EXPECT_EQ(p.hit[2].nslice, 127);
}

TEST_F(PatternView, TheRestPatternIsNotEditableButItsScrollBarWorks) {
  Script s = on_main_screen();
  s.click(pattern_button(0)).click(window_cell(11, 2)).shot("rest");
  s.click(window_cell(29, 13)).shot("scrolled");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot rest = r.shot("rest");
  EXPECT_EQ(rest.message(), "REST pattern not editable");
  EXPECT_EQ(cell(rest, 2, 11), BULLET);
  EXPECT_EQ(rest.window_header(), "Pattern: REST");
  const Shot sc = r.shot("scrolled");
  EXPECT_EQ(sc.current_row(), 13);
  EXPECT_EQ(sc.window_row(13).substr(0, 5), "Claps");
}

TEST_F(PatternView, SegmentsChangeTheGridAndKeepEveryHitInView) {
  Script s = empty_pattern_one();
  s.click(window_cell(21, BASS)).shot("16");  // slice 10 of 16
  s.click(mode_button(SEGMENTS)).shot("8");
  s.click(mode_button(SEGMENTS)).shot("12");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  struct Grid {
    const char* shot;
    int slices, per_beat, hit_column;
  };
  // The hit keeps its place in time, rounded down: slice 10 of 16 becomes 10 * 8 / 16 = 5, column
  // 16, and 10 * 12 / 16 = 7.5, so 7, column 18.
  for (const Grid& g : {Grid{"16", 16, 4, 21}, Grid{"8", 8, 2, 16}, Grid{"12", 12, 3, 18}}) {
    const std::string line = r.shot(g.shot).window_row(BASS);
    // The last slice is off the beat in all three grids and shows DOT, so no trailing blank
    // shortens the row.
    ASSERT_EQ(line.size(), 11u + g.slices) << g.shot;
    for (int k = 0; k < g.slices; ++k) {
      const char want = 11 + k == g.hit_column ? '\xB0' : k % g.per_beat == 0 ? BULLET : DOT;
      EXPECT_EQ(line[11 + k], want) << g.shot << " slice " << k;
    }
  }
}

TEST_F(PatternView, AnEditIsHeardOnTheNextPassOfThePlayingPattern) {
  // Two runs alike in every step, but in one the hit is taken out again at once.
  auto session = [](bool keep) {
    Script s = empty_pattern_one();
    s.click(main_button(LOOP)).click(window_cell(11, BASS));
    // keep picks the mouse button: left clicks raise the hit to the top step, while the first
    // right click removes it. The number of clicks stays the same, so the two runs keep the same
    // timing.
    for (int i = 0; i < 4; ++i) s.click(window_cell(11, BASS), keep);
    // At tempo 100 a beat lasts 0.6 seconds, so 16 slices at 4 to the beat take 2.4 seconds.
    s.wait(5000).click(main_button(PLAY), false).wait(300).shot("end");
    return s;
  };
  RunOptions o;
  o.capture = true;
  const Outcome heard = run_grovik(session(true), o);
  const Outcome silent = run_grovik(session(false), o);
  ASSERT_EQ(heard.status, 0) << heard.errors;
  ASSERT_EQ(silent.status, 0) << silent.errors;
  const Capture a = read_capture(heard.dir / "capture.wav");
  const Capture b = read_capture(silent.dir / "capture.wav");
  ASSERT_EQ(a.channels, 2);
  // Five seconds hold two passes of the 2.4-second pattern: two bass hits of 1214 samples.
  EXPECT_GT(a.sounding(0), b.sounding(0) + 2000);
  // Two hits make 2428 samples and one only 1214, so the margin of 2000 needs both, yet leaves
  // room for samples that equal the silent 128.
  EXPECT_GT(a.sounding(1), b.sounding(1) + 2000);
}

}  // namespace
}  // namespace app_test
