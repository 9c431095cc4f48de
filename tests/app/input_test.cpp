// Input dispatch: clicks act once per press, keys click at the pointer, the quit keys.
#include <gtest/gtest.h>

#include "grovik_run.h"

namespace app_test {
namespace {

class Input : public GrovikTest {};

// Indices for main_button and main_lamp, which number the buttons alike.
constexpr int TEMPO_BUTTON = 7, LOOP_BUTTON = 3, QUIT_BUTTON = 10;

// Each step starts from the tempo the one before it left, so the expected values depend on the
// order: adding or dropping a step shifts those that follow.
TEST_F(Input, AHeldButtonActsOnceAndKeysClickWhereThePointerRests) {
  const Point tempo = main_button(TEMPO_BUTTON);
  Script s = on_main_screen();
  s.hold(tempo, 500).shot("held");                 // 101: once, not once per turn
  s.click(tempo_box(), false).shot("right");       // 100
  s.key_at(tempo, "Plus").shot("plus");            // 101
  s.key_at(tempo, "-").shot("minus");              // 100
  s.key_at(tempo, "Enter").shot("enter");          // 101
  s.key_at(tempo, "Backspace").shot("backspace");  // 100
  // The press begins at {5, 5}, outside every region, and reaches the button still down. It counts
  // there once, so 100 becomes 101 although the press did not start on the button.
  s.move({5, 5}).press().move(tempo).wait(100).release().shot("dragged");  // 101
  // The loop click leaves a known message on the screen; had Enter at {5, 5} written anything,
  // that text would be gone.
  s.click(main_button(LOOP_BUTTON)).key_at({5, 5}, "Enter").shot("outside");
  s.key("Left").key("Right").shot("arrows");
  s.key("a").shot("letter");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const std::pair<const char*, const char*> tempos[] = {
      {"held", "101"},  {"right", "100"},     {"plus", "101"},    {"minus", "100"},
      {"enter", "101"}, {"backspace", "100"}, {"dragged", "101"}, {"outside", "101"},
  };
  for (const auto& [shot, tempo_shown] : tempos) {
    const Shot sh = r.shot(shot);
    ASSERT_TRUE(sh.ok()) << shot;
    EXPECT_EQ(sh.tempo(), tempo_shown) << shot;
  }
  EXPECT_EQ(r.shot("held").message(), "Modifing tempo");
  EXPECT_FALSE(r.shot("held").main_lamp(TEMPO_BUTTON));
  // Enter outside every region does nothing, not even a message; the arrows are silent.
  EXPECT_EQ(r.shot("outside").message(), "Looping on");
  EXPECT_EQ(r.shot("arrows").message(), "Looping on");
  // A letter does replace the message, so the unchanged text after the arrows means that they
  // wrote nothing.
  EXPECT_EQ(r.shot("letter").message(), "<Esc> to quit");
}

TEST_F(Input, AClickWithNoHoldActsOnceAsAHeldOneDoes) {
  // A tap: the press and the release arrive in one poll. It goes on from the intro, and on
  // the main screen each acts on its button once.
  Script s;
  // Built without on_main_screen, which would already have passed the intro: here the tap in the
  // middle of the screen has to do that.
  s.wait(300).tap({320, 175}).wait(200).shot("main");
  const Point tempo = main_button(TEMPO_BUTTON);
  s.tap(tempo).shot("up");
  s.tap(tempo, false).tap(tempo, false).shot("down");
  s.tap(main_button(LOOP_BUTTON)).shot("loop");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.shot("main").tempo(), "100");
  EXPECT_EQ(r.shot("up").tempo(), "101");
  EXPECT_EQ(r.shot("down").tempo(), " 99");
  EXPECT_EQ(r.shot("loop").message(), "Looping on");
}

TEST_F(Input, EscapeQuitsAtOnceWhileTheQuitButtonAsksForAnUnsavedProgram) {
  // An edit: a hit in pattern 1.
  Script s = on_main_screen();
  // Column 11 is the first grid cell after the 11 characters of the name, so this click sets a hit
  // on slice 0 and leaves the program unsaved.
  s.click(pattern_button(1)).click(window_cell(11, 0));
  s.click(main_button(QUIT_BUTTON)).wait(100).shot("asked");
  s.click(no_button()).shot("kept");
  s.click(main_button(QUIT_BUTTON)).key("y").wait(100).shot("bye");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const Shot asked = r.shot("asked");
  EXPECT_EQ(asked.message(), "Quit without saving program?");
  EXPECT_EQ(asked.yesno_label(0), "YES");
  EXPECT_EQ(asked.yesno_label(1), "NO");
  const Shot kept = r.shot("kept");
  EXPECT_EQ(kept.message(), "");
  EXPECT_EQ(kept.yesno_label(0), "");
  EXPECT_EQ(kept.tempo(), "100");
  // The blank after \x07 matters: a hex escape takes in every hex digit that follows, so a D
  // directly behind it would become part of the character.
  EXPECT_EQ(r.shot("bye").text(0, 341, 25, 8), "GROVIK 2.0 \x07 Drum Machine");

  Script e = on_main_screen();
  e.click(pattern_button(1)).click(window_cell(11, 0)).key("Escape").wait(100).shot("bye");
  const Outcome q = run_grovik(e);
  ASSERT_EQ(q.status, 0);
  EXPECT_EQ(q.shot("bye").text(0, 341, 25, 8), "GROVIK 2.0 \x07 Drum Machine");
  EXPECT_EQ(q.shot("bye").message(), "");

  // Each key ends the program, so each gets a run of its own. Nothing is edited here, so the loop
  // shows only that the keys quit.
  for (const char* quit_key : {"Ctrl-Q", "Ctrl-X"}) {
    Script c = on_main_screen();
    c.key(quit_key).wait(100).shot("bye");
    const Outcome k = run_grovik(c);
    ASSERT_EQ(k.status, 0);
    EXPECT_EQ(k.shot("bye").text(0, 341, 25, 8), "GROVIK 2.0 \x07 Drum Machine") << quit_key;
  }
}

TEST_F(Input, ARightClickOnAPatternButtonDoesNothing) {
  Script s = on_main_screen();
  s.click(pattern_button(2), false).shot("file");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0);
  const Shot f = r.shot("file");
  EXPECT_TRUE(f.main_lamp(4));
  EXPECT_FALSE(f.main_lamp(0));
  EXPECT_TRUE(f.pattern_lamp(0));
  // A left click would have lit this lamp and moved the view to pattern 2.
  EXPECT_FALSE(f.pattern_lamp(2));
  EXPECT_EQ(f.message(), "Ready...");
}

TEST_F(Input, TheArrowsMoveTheCurrentLineWithinTheList) {
  Script s = on_main_screen();
  s.click(pattern_button(1)).key("Up").shot("top");
  s.key("Down").key("Down").shot("down2");
  for (int i = 0; i < 20; ++i) s.key("Down");
  s.shot("bottom");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.shot("top").current_row(), 0);
  EXPECT_EQ(r.shot("down2").current_row(), 2);
  // 17 instruments: the last line is 16, shown on row 13 with the list scrolled by 3.
  const Shot b = r.shot("bottom");
  EXPECT_EQ(b.current_row(), 13);
  EXPECT_EQ(b.window_row(13).substr(0, 7), "Claps  ");
}

}  // namespace
}  // namespace app_test
