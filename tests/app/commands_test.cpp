// The command dispatcher: lamps, loop, play, stereo, tempo, new, default, name, clear, segments,
// copy, and the confirmations of unsaved work.
#include <gtest/gtest.h>

#include <cstring>

#include "grovik_run.h"

namespace app_test {
namespace {

// Drives the whole program through its buttons and checks what the user would see and what ends up
// on disk. Each test first builds a script of clicks, keys and named shots, then runs it once, so
// the expectations are all examined after the program has ended. State carries over from step to
// step within a script, which makes the order of the clicks part of the test. The exit status is
// asserted first, with the program's error text, because the shots and files mean little after a
// failed run.
class Commands : public GrovikTest {};

// The values are button indexes for main_button and main_lamp, so their order must follow the
// screen: twelve names for the twelve cells of control1_region.
enum Button {
  PATTERNS = 0,
  PLAY,
  SONG,
  LOOP,
  LOAD,
  STEREO,
  SAVE,
  TEMPO,
  CONFIG,
  NEW,
  QUIT,
  DEFAULT
};
// Indexes into the six cells of control2_region. BLANK is the last cell, which has no label in the
// view tested.
enum ModeButton { NAME = 0, SEGMENTS = 1, COPY = 2, CLEAR = 3, BLANK = 5 };

// Saves the program under `name` typed into the empty suggestion.
Script& save_as(Script& s, const std::string& name) {
  // Returns the same script, so a caller can go on with a shot of the result.
  return s.click(main_button(SAVE)).type(name).key("Enter");
}

TEST_F(Commands, LoopPlayAndStereoFollowTheButtonNotAToggle) {
  Script s = on_main_screen();
  // The second argument false makes it a right click, which switches off; a left click switches
  // on.
  s.click(main_button(LOOP), false).shot("loop_off");
  s.click(main_button(LOOP)).shot("loop_on");
  // A second left click in a row: a toggle would turn looping off here.
  s.click(main_button(LOOP)).shot("loop_again");
  // Nothing has been chosen to play yet, so the lamp must stay dark until a pattern is clicked.
  s.click(main_button(PLAY)).wait(100).shot("play_in_files");
  s.click(pattern_button(1)).wait(100).shot("pattern_playing");
  s.click(main_button(PLAY), false).wait(100).shot("stopped");
  s.click(main_button(PLAY)).wait(100).shot("replay");
  s.click(main_button(STEREO)).shot("stereo_on");
  s.click(main_button(STEREO), false).shot("stereo_off");
  // Stereo is left on at the end, so the 1 expected in the configuration file shows that the last
  // state was saved, not the off before it.
  s.click(main_button(STEREO)).key("Escape");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("loop_off").message(), "Looping off");
  EXPECT_FALSE(r.shot("loop_off").main_lamp(LOOP));
  EXPECT_EQ(r.shot("loop_on").message(), "Looping on");
  EXPECT_TRUE(r.shot("loop_on").main_lamp(LOOP));
  EXPECT_EQ(r.shot("loop_again").message(), "Looping on");
  EXPECT_TRUE(r.shot("loop_again").main_lamp(LOOP));
  EXPECT_FALSE(r.shot("play_in_files").main_lamp(PLAY));
  EXPECT_TRUE(r.shot("pattern_playing").main_lamp(PLAY));
  EXPECT_FALSE(r.shot("stopped").main_lamp(PLAY));
  EXPECT_TRUE(r.shot("replay").main_lamp(PLAY));
  EXPECT_EQ(r.shot("stereo_on").message(), "Stereo on");
  EXPECT_TRUE(r.shot("stereo_on").main_lamp(STEREO));
  EXPECT_EQ(r.shot("stereo_off").message(), "Stereo off");
  EXPECT_FALSE(r.shot("stereo_off").main_lamp(STEREO));
  const CfgFile cfg = read_cfg(r.dir / "GROVIK.CFG");
  ASSERT_TRUE(cfg.ok);
  // The plus promotes the field to int, so a byte is printed as a number when the check fails.
  EXPECT_EQ(+cfg.cfg.stereo, 1);

  Script m = on_main_screen();
  m.click(main_button(STEREO)).shot("refused").key("Escape");
  RunOptions mono;
  // Both variables describe the same card, of type 1, which has no stereo.
  mono.env["BLASTER"] = mono.env["GROVIK_CARD"] = "A220 I5 D1 T1";
  const Outcome t1 = run_grovik(m, mono);
  ASSERT_EQ(t1.status, 0) << t1.errors;
  EXPECT_EQ(t1.shot("refused").message(), "Sound card does not support stereo");
  EXPECT_FALSE(t1.shot("refused").main_lamp(STEREO));
  EXPECT_EQ(+read_cfg(t1.dir / "GROVIK.CFG").cfg.stereo, 0);
}

TEST_F(Commands, TheTempoStaysWithin50And200AndIsSavedWithTheProgram) {
  Script s = on_main_screen();
  // Enough clicks to go past the upper limit, where the number must stay at 200.
  for (int i = 0; i < 101; ++i) s.click(tempo_box());
  s.shot("top");
  // Saved while the tempo is at the top, so the file must hold 200 although the screen later goes
  // down to 50.
  save_as(s, "FAST").shot("saved");
  // In steps of one, 150 clicks lead from 200 to 50, and the 151st tries the limit.
  for (int i = 0; i < 151; ++i) s.click(tempo_box(), false);
  s.shot("bottom");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("top").tempo(), "200");
  EXPECT_EQ(r.shot("top").message(), "Modifing tempo");
  EXPECT_FALSE(r.shot("top").main_lamp(TEMPO));
  EXPECT_EQ(r.shot("saved").message(), "Program saved");
  // The leading space comes from the three-place field of vid_display_tempo.
  EXPECT_EQ(r.shot("bottom").tempo(), " 50");
  const GrvFile f = parse_grv(r.bytes("FAST.GRV"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(+f.hdr.tempo, 200);
  // Asserted, not just expected, because the next check indexes the vector. Forty is also the
  // number of cells in pattern_region, 4 by 10.
  ASSERT_EQ(f.patterns.size(), 40u);
  EXPECT_STREQ(f.patterns[1].name, "R&B 1");
}

TEST_F(Commands, NewAndDefaultAskFirstWhenTheProgramIsUnsaved) {
  Script s = on_main_screen();
  // Column 11 is the first slice of a row, so this click edits the pattern and leaves the program
  // unsaved.
  s.click(pattern_button(1)).click(window_cell(11, 0));
  s.click(main_button(NEW)).wait(100).shot("asked");
  s.click(no_button()).wait(100).shot("kept");
  s.click(main_button(NEW)).key("y").wait(100).shot("new");
  // No answer follows this click: after New there is no unsaved work, so the default set must load
  // without a question.
  s.click(main_button(DEFAULT)).wait(100).shot("default");
  // Right clicks on New and Default are included, so a wrong reaction would show as a question or
  // as changed labels.
  for (Button b : {PATTERNS, SONG, LOAD, SAVE, CONFIG, NEW, DEFAULT})
    s.click(main_button(b), false);
  s.click(mode_button(CLEAR), false).click(mode_button(BLANK)).shot("right_clicks");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("asked").message(), "Clear without saving?");
  const Shot kept = r.shot("kept");
  EXPECT_EQ(kept.pattern_label(1), "R&B 1");
  EXPECT_TRUE(kept.main_lamp(PLAY));
  const Shot n = r.shot("new");
  EXPECT_EQ(n.pattern_label(0), "REST");
  // Pattern 0 is the rest and keeps its name; the other 39 must be empty.
  for (int i = 1; i < 40; ++i) EXPECT_EQ(n.pattern_label(i), "") << i;
  EXPECT_EQ(n.window_header(), "Pattern: REST");
  EXPECT_TRUE(n.main_lamp(PATTERNS));
  EXPECT_TRUE(n.pattern_lamp(0));
  EXPECT_FALSE(n.pattern_lamp(1));
  EXPECT_EQ(n.mode_label(NAME), "Name");
  EXPECT_EQ(n.mode_label(SEGMENTS), "Segments");
  EXPECT_EQ(n.mode_label(COPY), "Copy");
  EXPECT_EQ(n.mode_label(CLEAR), "Clear");
  const Shot d = r.shot("default");
  EXPECT_EQ(d.message(), "Patterns");
  EXPECT_EQ(d.pattern_label(1), "R&B 1");
  // Right clicks on the view and file commands do nothing; a blank button does nothing.
  const Shot rc = r.shot("right_clicks");
  EXPECT_EQ(rc.message(), "Patterns");
  EXPECT_TRUE(rc.main_lamp(PATTERNS));
  EXPECT_EQ(rc.pattern_label(1), "R&B 1");
  // None of the steps, the right click on Save included, may have written a program file.
  EXPECT_FALSE(r.has("GROVIK.GRV"));
}

TEST_F(Commands, NameClearAndSegmentsEditThePatternBeingEdited) {
  Script s = on_main_screen();
  s.click(pattern_button(3)).shot("tango");
  s.click(mode_button(NAME));
  // Five, to remove all the letters of the old name, Tango.
  for (int i = 0; i < 5; ++i) s.key("Backspace");
  s.type("Beat 9").key("Enter").wait(100).shot("named");
  // Escape keeps what was typed in the name, without redrawing the button or the title.
  s.click(mode_button(NAME)).type("X").key("Escape").wait(100).shot("escaped");
  // Changes the pattern from 16 slices to 8, which the Clear that follows must undo.
  s.click(mode_button(SEGMENTS)).shot("segments");
  s.click(mode_button(CLEAR)).key("y").wait(100).shot("cleared");
  save_as(s, "EDITS");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot t = r.shot("tango");
  EXPECT_EQ(t.window_header(), "Pattern: Tango");
  EXPECT_EQ(t.window_row(0).size(), 27u);  // 16 slices from column 11
  const Shot n = r.shot("named");
  EXPECT_EQ(n.pattern_label(3), "Beat 9");
  EXPECT_EQ(n.window_header(), "Pattern: Beat 9");
  const Shot e = r.shot("escaped");
  EXPECT_EQ(e.pattern_label(3), "Beat 9");
  EXPECT_EQ(e.window_header(), "Pattern: Beat 9");
  const Shot g = r.shot("segments");
  // The X kept after Escape appears only now, when the window title is drawn again.
  EXPECT_EQ(g.window_header(), "Pattern: Beat 9X");
  EXPECT_EQ(g.window_row(0).size(), 19u);  // 2 slices per beat: 8
  const Shot c = r.shot("cleared");
  EXPECT_EQ(c.pattern_label(3), "");
  EXPECT_EQ(c.window_header(), "Pattern:");
  for (int row = 0; row < 15; ++row) {
    const std::string line = c.window_row(row);
    // Eleven columns of heading and 16 slices: clearing has put the full division back. Asserted
    // so that the loop runs over a row of the right length.
    ASSERT_EQ(line.size(), 27u) << row;
    // Every fourth slice from column 11, that is 11, 15, 19 and 23, carries the beat mark, and the
    // others the plain one.
    for (std::size_t k = 11; k < line.size(); ++k)
      EXPECT_EQ(line[k], (k - 11) % 4 == 0 ? '\xF9' : '\xFA') << row << " " << k;
  }
  const GrvFile f = parse_grv(r.bytes("EDITS.GRV"));
  ASSERT_TRUE(f.ok);
  EXPECT_STREQ(f.patterns[3].name, "");
  // A cleared pattern still holds one entry, not zero.
  EXPECT_EQ(+f.patterns[3].hit_ttl, 1);
  EXPECT_EQ(+f.patterns[3].dslice, 16);
}

TEST_F(Commands, CopyPutsThePatternOnTheClickedButtonAndPlaysIt) {
  Script s = on_main_screen();
  // The copy is in two steps: the button asks for a target, and the next click on a pattern names
  // it.
  s.click(pattern_button(3)).click(mode_button(COPY)).wait(100).shot("asking");
  s.click(pattern_button(5)).wait(100).shot("copied");
  // Saved right after the one copy that succeeds, so the refused ones below leave nothing unsaved
  // and the final Escape can quit without a question.
  save_as(s, "COPY");
  s.click(mode_button(COPY)).click(pattern_button(0)).shot("onto_rest");
  // Pattern 5 became the current one with the first copy, so this names the source as its own
  // target.
  s.click(mode_button(COPY)).click(pattern_button(5)).shot("onto_itself");
  s.click(mode_button(COPY)).click(pattern_button(7), false).shot("right");
  // The shot is expected to show the title at the bottom left, where vid_bye_screen draws it.
  s.click(mode_button(COPY)).key("Escape").wait(100).shot("escaped");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("asking").message(), "Click on pattern button");
  const Shot c = r.shot("copied");
  EXPECT_EQ(c.message(), "Pattern copied");
  EXPECT_EQ(c.pattern_label(5), "Tango");
  EXPECT_TRUE(c.pattern_lamp(5));
  EXPECT_FALSE(c.pattern_lamp(3));
  EXPECT_TRUE(c.main_lamp(PLAY));
  // The three refusals, the rest pattern, the source itself and a right click, share one message.
  for (const char* shot : {"onto_rest", "onto_itself", "right"})
    EXPECT_EQ(r.shot(shot).message(), "(not copied)") << shot;
  // Escape abandons the copy, then quits at the next turn without asking.
  EXPECT_EQ(r.shot("escaped").text(0, 341, 25, 8), "GROVIK 2.0 \x07 Drum Machine");
  const GrvFile f = parse_grv(r.bytes("COPY.GRV"));
  ASSERT_TRUE(f.ok);
  const PATTERN& from = f.patterns[3];
  const PATTERN& to = f.patterns[5];
  EXPECT_STREQ(to.name, "Tango");
  EXPECT_EQ(+to.dslice, +from.dslice);
  // Asserted before the bytes are compared, since the comparison takes its length from the source
  // alone.
  ASSERT_EQ(+to.hit_ttl, +from.hit_ttl);
  // Compares only the entries in use, so whatever lies behind them in the array does not matter.
  EXPECT_EQ(std::memcmp(to.hit, from.hit, sizeof(HIT) * from.hit_ttl), 0);
}

}  // namespace
}  // namespace app_test
