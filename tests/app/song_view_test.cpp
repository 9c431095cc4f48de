// The song view: a song built from the pattern buttons, lines inserted, deleted and appended,
// and the cursor following a playing song.
#include <gtest/gtest.h>

#include "grovik_run.h"

namespace app_test {
namespace {

// Each test first builds its whole input as a Script, and nothing runs until run_grovik plays it.
// The checks then read the shots taken on the way and the saved drum file. A click or key added in
// mid-script therefore shifts the song and the cursor for every later shot.
class SongView : public GrovikTest {};

constexpr int PLAY = 1, SONG = 2, SAVE = 6;
// Unscoped, so the names convert to the plain slot numbers that mode_button and mode_label are
// indexed by.
enum ModeButton { NAME = 0, INSERT = 1, DELETE = 2, CLEAR = 3 };

TEST_F(SongView, PatternButtonsWriteTheSongLineByLine) {
  Script s = on_main_screen();
  s.click(main_button(SONG)).shot("empty");
  // Each button writes its pattern at the cursor and moves on one line, so five clicks leave the
  // cursor on row 5, just past the song.
  for (int p : {1, 2, 3, 4, 5}) s.click(pattern_button(p));
  s.shot("five");
  s.key("Up").key("Up").key("Up").click(mode_button(INSERT)).shot("inserted");
  // Three Downs lead from row 2 to row 5, the last line. Deleting it takes the cursor back to row
  // 4, as no line follows.
  s.key("Down").key("Down").key("Down").click(mode_button(DELETE)).shot("deleted");
  s.click(window_cell(3, 9)).shot("appended");
  s.click(mode_button(NAME)).type("Groove").key("Enter").wait(100).shot("named");
  // Saved before the later insert and clear, so SONG.GRV holds the six-line song.
  s.click(main_button(SAVE)).type("SONG").key("Enter");
  // With the song playing, the first Insert only stops it; the second inserts.
  s.click(main_button(PLAY)).wait(200).shot("playing");
  s.click(mode_button(INSERT)).wait(100).shot("stopped");
  s.click(mode_button(INSERT)).shot("inserted_again");
  // Clear takes effect only after the "y" that answers it.
  s.click(mode_button(CLEAR)).key("y").wait(100).shot("cleared");
  s.click(mode_button(DELETE)).shot("delete_empty");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;

  const Shot e = r.shot("empty");
  EXPECT_EQ(e.message(), "Patterns for song");
  EXPECT_EQ(e.window_header(), "Song:");
  EXPECT_EQ(e.window_row(0), "(not yet programmed)");
  EXPECT_EQ(e.current_row(), 0);
  EXPECT_EQ(e.mode_label(INSERT), "Insert");
  EXPECT_EQ(e.mode_label(DELETE), "Delete");

  const Shot f = r.shot("five");
  const char* five[] = {"  1 R&B 1", "  2 Alternative 1", "  3 Tango", "  4 Rock 1", "  5 R&B 2"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.window_row(i), five[i]);
  EXPECT_EQ(f.current_row(), -1);  // the empty line after the song
  EXPECT_EQ(f.window_row(5), "");

  const Shot ins = r.shot("inserted");
  EXPECT_EQ(ins.message(), "Measure inserted (REST)");
  const char* six[] = {"  1 R&B 1", "  2 Alternative 1", "  3 REST",
                       "  4 Tango", "  5 Rock 1",        "  6 R&B 2"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ins.window_row(i), six[i]);
  EXPECT_EQ(ins.current_row(), 2);

  const Shot del = r.shot("deleted");
  EXPECT_EQ(del.message(), "Measure deleted");
  EXPECT_EQ(del.window_row(5), "");
  EXPECT_EQ(del.window_row(4), "  5 Rock 1");
  EXPECT_EQ(del.current_row(), 4);

  const Shot app = r.shot("appended");
  EXPECT_EQ(app.message(), "Editing Song");
  EXPECT_EQ(app.window_row(5), "  6 REST");
  EXPECT_EQ(app.current_row(), 5);
  EXPECT_EQ(r.shot("named").window_header(), "Song: Groove");

  EXPECT_TRUE(r.shot("playing").main_lamp(PLAY));
  const Shot st = r.shot("stopped");
  EXPECT_EQ(st.message(), "Playback stopped for song edit");
  EXPECT_FALSE(st.main_lamp(PLAY));
  // Still six lines: the Insert that stopped playback added none.
  EXPECT_EQ(st.window_row(6), "");
  // Playback had moved the cursor to the line it played (6, REST): the REST goes in there.
  const Shot again = r.shot("inserted_again");
  EXPECT_EQ(again.window_row(5), "  6 REST");
  EXPECT_EQ(again.window_row(6), "  7 REST");
  EXPECT_EQ(again.window_row(7), "");
  EXPECT_EQ(again.current_row(), 5);

  EXPECT_EQ(r.shot("cleared").message(), "Song cleared");
  EXPECT_EQ(r.shot("cleared").window_row(0), "(not yet programmed)");
  // The message is still the one from Clear, so Delete on an empty song changes nothing and
  // reports nothing.
  EXPECT_EQ(r.shot("delete_empty").message(), "Song cleared");
  EXPECT_EQ(r.shot("delete_empty").window_row(0), "(not yet programmed)");

  const GrvFile file = parse_grv(r.bytes("SONG.GRV"));
  ASSERT_TRUE(file.ok);
  EXPECT_STREQ(file.hdr.name, "Groove");
  const int want[] = {1, 2, 0, 3, 4, 0};
  ASSERT_EQ(file.song.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(file.song[i].songcode, 0);
    EXPECT_EQ(file.song[i].param, want[i]) << i;
  }
}

TEST_F(SongView, TheCursorFollowsAPlayingSongLineByLine) {
  // Three patterns of 8 slices at tempo 200: each line lasts 1.2 seconds.
  const fs::path dir = fresh_dir();
  std::map<int, TestPattern> pats;
  for (int i = 1; i <= 3; ++i)
    pats[i] = TestPattern{std::string(1, static_cast<char>('A' + i - 1)), 2, {{0, 35, 127}}};
  write_file(dir / "THREE.GRV", make_grv("Three", 200, pats, {1, 2, 3}));
  Script s = on_main_screen();
  // Loading the file also starts it, with no click on Play. The shots fall at about 0.5, 1.7 and
  // 2.9 s, each some 0.5 s into its line, which leaves room for delay on both sides.
  s.click(window_cell(2, 0)).wait(500).shot("line1");
  s.wait(1200).shot("line2");
  s.wait(1200).shot("line3");
  // About 4.4 s in, past the song's end at 3 x 1.2 = 3.6 s.
  s.wait(1500).shot("ended");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot l1 = r.shot("line1");
  EXPECT_EQ(l1.window_header(), "Song: Three");
  EXPECT_EQ(l1.message(), "Patterns for song");
  EXPECT_EQ(l1.pattern_label(1), "A");
  EXPECT_EQ(l1.current_row(), 0);
  EXPECT_TRUE(l1.main_lamp(PLAY));
  EXPECT_TRUE(l1.pattern_lamp(1));
  EXPECT_EQ(r.shot("line2").current_row(), 1);
  EXPECT_TRUE(r.shot("line2").pattern_lamp(2));
  EXPECT_EQ(r.shot("line3").current_row(), 2);
  EXPECT_FALSE(r.shot("ended").main_lamp(PLAY));
}

TEST_F(SongView, ASongOf175LinesTakesNoMore) {
  const fs::path dir = fresh_dir();
  write_file(dir / "LONG.GRV",
             make_grv("Long", 100, {{1, TestPattern{"One", 4, {}}}}, std::vector<int>(175, 1)));
  Script s = on_main_screen();
  // The loaded song is playing, so the first Insert only stops it and the second meets the full
  // song.
  s.click(window_cell(2, 0)).click(mode_button(INSERT)).click(mode_button(INSERT)).shot("insert");
  s.click(window_cell(29, 13)).click(window_cell(5, 14)).shot("below");
  s.click(pattern_button(2)).shot("assign");
  s.click(main_button(SAVE)).key("Enter");  // over the loaded file, as suggested
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("insert").message(), "Maximum song");
  EXPECT_EQ(r.shot("below").message(), "Maximum Song Length");
  EXPECT_EQ(r.shot("below").window_row(13), "175 One");
  // The cursor stood on the last line: the button rewrites it and moves on to the empty line
  // after it, which scrolls the list by one.
  EXPECT_EQ(r.shot("assign").window_row(12), "175");  // pattern 2 of this file has no name
  EXPECT_EQ(r.shot("assign").window_row(13), "");
  const GrvFile f = parse_grv(r.bytes("LONG.GRV"));
  ASSERT_TRUE(f.ok);
  // Still 175 lines: neither refused edit added one, and the pattern button replaced the last line
  // without appending. The check also guards the indexing below.
  ASSERT_EQ(f.song.size(), 175u);
  EXPECT_EQ(f.song[174].param, 2);
  EXPECT_EQ(f.song[173].param, 1);
}

}  // namespace
}  // namespace app_test
