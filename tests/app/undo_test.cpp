// Undo and redo on the real grovik: every kind of change undone and redone, read back through
// drum files saved before and after; the screen after a step; the unsaved flag; playback going
// on; the keys around Ctrl-Z and Ctrl-Y keeping what they did.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "grovik_run.h"

namespace app_test {
namespace {

class Undo : public GrovikTest {};

// clang-format off
enum Button { PATTERNS = 0, PLAY, SONG, LOOP, LOAD, STEREO, SAVE, TEMPO, CONFIG, NEW, QUIT, DEFAULT };
// The two views share these positions: button 1 is SEGMENTS in the pattern view and INSERT in the
// song view, button 2 is COPY or DELETE. A script has to be in the right view before it clicks
// one.
enum ModeButton { NAME = 0, SEGMENTS = 1, COPY = 2, CLEAR = 3, INSERT = 1, DELETE = 2 };
// clang-format on
constexpr int HIHAT_O = 0, BASS = 10;  // instrument lines of the pattern grid
// The space after \x07 also ends the escape: a D directly behind it would be read as one more hex
// digit. The text is 25 characters long, the width read from the screen wherever it is compared.
const char* const FAREWELL = "GROVIK 2.0 \x07 Drum Machine";

// Saves under `name`, first erasing what the prompt suggests (the file last used).
Script& save_as(Script& s, const std::string& name, int erase = 4) {
  // `erase` has to cover the whole suggestion, or the new name would be added to what is left of
  // it. Four is enough after the one-letter names used here; a loaded file is suggested with its
  // full path, so those cases pass 80.
  s.click(main_button(SAVE));
  for (int i = 0; i < erase; ++i) s.key("Backspace");
  // Text entry reads its keys between the blinks of its cursor: let it finish.
  return s.type(name).key("Enter").wait(400);
}

// A new program (every pattern but REST empty), pattern 1 in the pattern view.
Script& empty_pattern_one(Script& s) {
  // No answer is typed after NEW, so this needs a program without unsaved edits; otherwise the
  // question "Clear without saving?" would be waiting when pattern 1 is clicked.
  return s.click(main_button(NEW)).click(pattern_button(1));
}

// The song view with playback stopped.
Script& quiet_song(Script& s) {
  return s.click(main_button(SONG)).click(main_button(PLAY), false);
}

// The program is saved between `before` and `change`, so the steps `before` makes are not under
// test. `change` has to amount to exactly one undo step, however many clicks it takes, because a
// single Ctrl-Z must lead back to that save.
struct Change {
  const char* name;
  std::function<void(Script&)> before;  // brings the program to where the change starts
  std::function<void(Script&)> change;
  const char* step;  // as the message line names it
  int erase = 4;     // what the save prompt suggests to erase
};

std::vector<Change> changes() {
  // The lambdas copy this point with [=]: they run after changes() has returned, when a reference
  // to it would dangle.
  const Point hihat = window_cell(11, HIHAT_O);
  return {
      {"hit_added", [](Script& s) { empty_pattern_one(s); }, [=](Script& s) { s.click(hihat); },
       "hit added"},
      {"hit_louder", [=](Script& s) { empty_pattern_one(s).click(hihat); },
       [=](Script& s) { s.click(hihat); }, "hit louder"},
      {"hit_softer", [=](Script& s) { empty_pattern_one(s).click(hihat).click(hihat); },
       [=](Script& s) { s.click(hihat, false); }, "hit softer"},
      {"hit_removed", [=](Script& s) { empty_pattern_one(s).click(hihat); },
       [=](Script& s) { s.click(hihat, false); }, "hit removed"},
      {"row_wiped",
       [=](Script& s) {
         // Four bass hits make the wipe one step that removes several hits, and the hi-hat hit
         // gives the pattern content on another line that undo and redo have to reproduce too.
         empty_pattern_one(s);
         for (int c : {11, 15, 19, 21}) s.click(window_cell(c, BASS));
         s.click(hihat);
       },
       [](Script& s) { s.click(window_cell(3, BASS), false); }, "row wiped"},
      {"copy", [](Script& s) { s.click(pattern_button(1)); },
       [](Script& s) { s.click(mode_button(COPY)).click(pattern_button(7)); }, "pattern copied"},
      {"clear_pattern", [](Script& s) { s.click(pattern_button(2)); },
       [](Script& s) { s.click(mode_button(CLEAR)).key("y"); }, "pattern cleared"},
      {"clear_song",
       [](Script& s) { quiet_song(s).click(pattern_button(3)).click(pattern_button(4)); },
       [](Script& s) { s.click(mode_button(CLEAR)).key("y"); }, "song cleared"},
      {"pattern_name", [](Script& s) { s.click(pattern_button(5)); },
       [](Script& s) { s.click(mode_button(NAME)).type("X").key("Enter"); }, "pattern name"},
      {"name_before_leaving", [=](Script& s) { empty_pattern_one(s).click(hihat); },
       [](Script& s) { s.click(pattern_button(2)).type("Mine").key("Enter"); }, "pattern name"},
      {"song_name", [](Script& s) { quiet_song(s); },
       [](Script& s) { s.click(mode_button(NAME)).type("Tune").key("Enter"); }, "song name"},
      {"segments", [](Script& s) { s.click(pattern_button(6)); },
       [](Script& s) { s.click(mode_button(SEGMENTS)); }, "segments"},
      {"measure_written", [](Script& s) { quiet_song(s).click(pattern_button(1)); },
       [](Script& s) { s.click(pattern_button(9)); }, "measure written"},
      {"measure_inserted",
       [](Script& s) { quiet_song(s).click(pattern_button(1)).click(pattern_button(2)).key("Up"); },
       [](Script& s) { s.click(mode_button(INSERT)); }, "measure inserted"},
      {"measure_inserted_by_key",
       [](Script& s) { quiet_song(s).click(pattern_button(1)).key("Up"); },
       [](Script& s) { s.key("Insert"); }, "measure inserted"},
      {"measure_deleted",
       [](Script& s) { quiet_song(s).click(pattern_button(1)).click(pattern_button(2)).key("Up"); },
       [](Script& s) { s.click(mode_button(DELETE)); }, "measure deleted"},
      {"measure_deleted_by_key",
       [](Script& s) { quiet_song(s).click(pattern_button(1)).click(pattern_button(2)).key("Up"); },
       [](Script& s) { s.key("Delete"); }, "measure deleted"},
      {"measure_added", [](Script& s) { quiet_song(s).click(mode_button(CLEAR)).key("y"); },
       [](Script& s) { s.click(window_cell(4, 6)); }, "measure added"},
      {"tempo_run", [](Script& s) { s.click(pattern_button(1)); },
       [](Script& s) {
         // Five clicks up and two down, through two different controls, leave the tempo three
         // higher. All seven must merge into one step, or the single Ctrl-Z would stop short of
         // the program saved before them.
         for (int i = 0; i < 5; ++i) s.click(tempo_box());
         s.click(main_button(TEMPO), false).click(main_button(TEMPO), false);
       },
       "tempo"},
      {"new", [](Script& s) { s.click(pattern_button(1)); },
       [](Script& s) { s.click(main_button(NEW)); }, "new program"},
      {"default", [](Script& s) { s.click(main_button(NEW)); },
       [](Script& s) { s.click(main_button(DEFAULT)); }, "default program"},
      // The file view lists L.GRV alone: it was listed before anything was saved.
      {"load", [](Script&) {}, [](Script& s) { s.click(window_cell(2, 0)); }, "load", 80},
      // A damaged file: the kernel empties the song and the header before it finds the fault.
      {"failed_load",
       [](Script& s) {
         // The song line and the raised tempo give the failed load something to destroy. LOAD
         // comes last but still before the first save, so the list holds only L.GRV and Z.GRV, and
         // the damaged file is on its second line.
         quiet_song(s).click(pattern_button(1)).click(main_button(TEMPO)).click(main_button(LOAD));
       },
       [](Script& s) { s.click(window_cell(2, 1)); }, "load", 80},
  };
}

// The song name, tempo and name of pattern 1 all differ from the program grovik starts with
// ("Boom" against "R&B 1", 140 against 100), so a screen or a saved file shows which of the two
// programs is in use.
std::vector<uint8_t> loaded_file() {
  return make_grv("Loaded", 140, {{1, {"Boom", 4, {{0, 35, 127}, {8, 38, 95}}}}}, {1, 1, 0});
}

// Four saves frame each change: B before it, A after it, U after Ctrl-Z and R after Ctrl-Y. U must
// equal B and R must equal A byte for byte, which covers the whole saved program and not just the
// part that the change touched.
TEST_F(Undo, EveryKindOfChangeIsUndoneAndRedoneExactly) {
  for (const Change& c : changes()) {
    SCOPED_TRACE(c.name);
    // Each change gets its own directory, so no file saved for one case can be listed or compared
    // in the next. L.GRV and Z.GRV are written before the run because the file view lists them
    // from the start.
    const fs::path dir = fresh_dir();
    write_file(dir / "L.GRV", loaded_file());
    write_file(dir / "Z.GRV", {'G', 'R', 'V', 'K', 'T', 0, 9, 0});
    Script s = on_main_screen();
    c.before(s);
    save_as(s, "B", c.erase);
    c.change(s);
    s.wait(100).shot("changed");
    save_as(s, "A", c.erase);
    s.key("Ctrl-Z").shot("undone");
    // Saving between Ctrl-Z and Ctrl-Y also tests that a save drops no redo: if it did, Ctrl-Y
    // would find nothing and R would equal B instead of A.
    save_as(s, "U", c.erase);
    s.key("Ctrl-Y").shot("redone");
    save_as(s, "R", c.erase);
    s.key("Escape");
    // The lines above only build up the script. The program runs here, once for the whole
    // sequence, and its screens and files are read afterwards.
    const Outcome r = run_grovik(s, {}, dir);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<uint8_t> before = r.bytes("B.GRV"), after = r.bytes("A.GRV");
    // Two empty results would compare equal, so the checks below would prove nothing without
    // these.
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_NE(before, after) << "the change changed nothing";
    EXPECT_EQ(r.bytes("U.GRV"), before);
    EXPECT_EQ(r.bytes("R.GRV"), after);
    EXPECT_EQ(r.shot("undone").message(), std::string("Undone: ") + c.step);
    EXPECT_EQ(r.shot("redone").message(), std::string("Redone: ") + c.step);
    // A load that succeeds is also called "load" in the undo message, so only this text shows that
    // the damaged file was really refused.
    if (std::string(c.name) == "failed_load") {
      EXPECT_EQ(r.shot("changed").message(), "Error reading file");
    }
  }
}

TEST_F(Undo, AWipedRowComesBackWhilePlayingAndGoesAgain) {
  Script s = on_main_screen();
  // LOOP is switched on first so that pattern 1 is still playing when the row is wiped, restored
  // and wiped again.
  empty_pattern_one(s.click(main_button(LOOP)));
  for (int c : {11, 15, 19, 21}) s.click(window_cell(c, BASS));
  s.click(window_cell(12, HIHAT_O)).shot("before");
  s.click(window_cell(3, BASS), false).shot("wiped");
  s.key("Ctrl-Z").shot("back");
  s.key("Ctrl-Y").shot("again");
  // The history holds one undone step, which the first Ctrl-Y used up. A second one must report
  // that and leave the row wiped.
  s.key("Ctrl-Y").shot("no_more");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot before = r.shot("before"), wiped = r.shot("wiped"), back = r.shot("back"),
             again = r.shot("again");
  // If the wipe had changed nothing on the screen, the comparisons that follow would hold without
  // any undo at all.
  ASSERT_NE(before.window_row(BASS), wiped.window_row(BASS));
  EXPECT_EQ(back.window_row(BASS), before.window_row(BASS));
  EXPECT_EQ(back.window_row(HIHAT_O), before.window_row(HIHAT_O));
  EXPECT_EQ(again.window_row(BASS), wiped.window_row(BASS));
  EXPECT_EQ(again.window_row(HIHAT_O), before.window_row(HIHAT_O));
  EXPECT_EQ(back.message(), "Undone: row wiped");
  EXPECT_EQ(again.message(), "Redone: row wiped");
  EXPECT_EQ(r.shot("no_more").message(), "Nothing to redo");
  EXPECT_EQ(r.shot("no_more").window_row(BASS), wiped.window_row(BASS));
  for (const Shot* sh : {&before, &wiped, &back, &again}) {
    EXPECT_EQ(sh->window_header(), "Pattern:");
    EXPECT_TRUE(sh->main_lamp(PLAY));  // the pattern plays on throughout
    EXPECT_TRUE(sh->pattern_lamp(1));
  }
  // The line wiped stays the current one.
  for (const Shot* sh : {&wiped, &back, &again}) EXPECT_EQ(sh->current_row(), BASS);
}

TEST_F(Undo, NewIsUndoneWithEveryNameAndHitAndRedoneAgain) {
  Script s = on_main_screen();
  s.shot("start");
  s.click(pattern_button(1)).click(window_cell(12, HIHAT_O));
  // B holds the program with the first added hit only. The hit clicked next is in no file, so
  // undoing New has to bring it back from the history.
  save_as(s, "B");
  s.click(window_cell(13, HIHAT_O)).shot("edited");  // unsaved again
  s.click(main_button(NEW)).wait(100).shot("asked").key("y").wait(100).shot("new");
  s.key("Ctrl-Z").wait(100).shot("undone");
  save_as(s, "U");
  // Undo leaves the view on REST, so pattern 1 has to be selected before its grid can be compared
  // with the one shown before New.
  s.click(pattern_button(1)).shot("pattern_one");
  s.key("Ctrl-Y").wait(100).shot("redone");
  s.key("Escape");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("asked").message(), "Clear without saving?");
  const Shot start = r.shot("start"), fresh = r.shot("new"), undone = r.shot("undone");
  // The loop starts at 1 because REST, pattern 0, keeps its name in a new program.
  for (int i = 1; i < 40; ++i) {
    // A label that was empty from the start would make the checks for cleared and restored names
    // pass by themselves.
    ASSERT_NE(start.pattern_label(i), "") << i;
    EXPECT_EQ(fresh.pattern_label(i), "") << i;
    EXPECT_EQ(undone.pattern_label(i), start.pattern_label(i)) << i;
    EXPECT_EQ(r.shot("redone").pattern_label(i), "") << i;
  }
  EXPECT_EQ(undone.message(), "Undone: new program");
  EXPECT_EQ(r.shot("redone").message(), "Redone: new program");
  // New stopped playback and started the silent REST; undoing it stops playback again.
  EXPECT_TRUE(fresh.main_lamp(PLAY));
  EXPECT_FALSE(undone.main_lamp(PLAY));
  EXPECT_TRUE(undone.pattern_lamp(0));  // the view stays where New left it: REST
  EXPECT_EQ(undone.window_header(), "Pattern: REST");
  // The buttons are drawn as they were at the start, lamp and all (REST was selected then too).
  for (int y = 22; y < 182; ++y)
    for (int x = 32; x < 608; ++x) ASSERT_EQ(undone.at(x, y), start.at(x, y)) << x << "," << y;
  // The grid of pattern 1 shows both hits again, as it did before New.
  EXPECT_EQ(r.shot("pattern_one").window_row(HIHAT_O), r.shot("edited").window_row(HIHAT_O));

  // Every pattern and the song as they were: what was saved, and the hit added after.
  const GrvFile b = parse_grv(r.bytes("B.GRV")), u = parse_grv(r.bytes("U.GRV"));
  ASSERT_TRUE(b.ok);
  ASSERT_TRUE(u.ok);
  EXPECT_EQ(0, std::memcmp(&b.hdr, &u.hdr, sizeof b.hdr));
  ASSERT_EQ(b.patterns.size(), u.patterns.size());
  for (std::size_t i = 0; i < b.patterns.size(); ++i) {
    // Pattern 1 is left out because U has one hit more than B there; its name and its hit count
    // are checked after the loop.
    if (i == 1) continue;
    // The comparison takes the first 50 bytes of the pattern and 6 for each hit in use, so a
    // pattern with 4 hits compares 74 bytes. Slots beyond the last hit are left out.
    EXPECT_EQ(0, std::memcmp(&b.patterns[i], &u.patterns[i], 50 + 6 * b.patterns[i].hit_ttl)) << i;
  }
  EXPECT_STREQ(u.patterns[1].name, "R&B 1");
  EXPECT_EQ(+u.patterns[1].hit_ttl, b.patterns[1].hit_ttl + 1);
  ASSERT_EQ(b.song.size(), u.song.size());
  for (std::size_t i = 0; i < b.song.size(); ++i) EXPECT_EQ(b.song[i].param, u.song[i].param);
}

TEST_F(Undo, UndoingALoadStopsItsSongAndBringsBackTheProgramAndTheNameSaveSuggests) {
  const fs::path dir = fresh_dir();
  write_file(dir / "L.GRV", loaded_file());
  Script s = on_main_screen();
  s.click(window_cell(2, 0)).wait(300).shot("loaded");
  s.key("Ctrl-Z").wait(100).shot("undone");
  // The prompt is opened only to read its suggestion. Escape leaves it without saving, and the
  // wait lets the text entry finish before the next key, as in save_as.
  s.click(main_button(SAVE)).wait(100).shot("suggested_undone").key("Escape").wait(400);
  s.key("Ctrl-Y").wait(100).shot("redone");
  s.click(main_button(SAVE)).wait(100).shot("suggested_redone").key("Escape").wait(400);
  s.key("Escape");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot loaded = r.shot("loaded"), undone = r.shot("undone"), redone = r.shot("redone");
  EXPECT_TRUE(loaded.main_lamp(PLAY));
  EXPECT_EQ(loaded.window_header(), "Song: Loaded");
  EXPECT_FALSE(undone.main_lamp(PLAY));
  EXPECT_EQ(undone.message(), "Undone: load");
  EXPECT_EQ(undone.window_header(), "Song:");
  EXPECT_EQ(undone.window_row(0), "(not yet programmed)");
  EXPECT_EQ(undone.pattern_label(1), "R&B 1");
  // The prompt suggests nothing (at most the cursor's block follows it)...
  const std::string none = r.shot("suggested_undone").message();
  EXPECT_EQ(none.substr(0, 15), "Save Filename: ");
  EXPECT_LE(none.size(), 16u) << none;
  // Loading started the song, but redoing the load does not: it brings back the program and leaves
  // playback stopped.
  EXPECT_FALSE(redone.main_lamp(PLAY));
  EXPECT_EQ(redone.message(), "Redone: load");
  EXPECT_EQ(redone.window_header(), "Song: Loaded");
  EXPECT_EQ(redone.window_row(0), "  1 Boom");
  EXPECT_EQ(redone.pattern_label(1), "Boom");
  // ...and the loaded file again after the redo, as far as the message line shows it.
  const std::string loaded_name = "Save Filename: " + dos_path(dir / "L");
  // The prompt takes 15 of the 40 characters compared, which leaves 25 for the path. A longer path
  // is cut at the same place on both sides.
  EXPECT_EQ(r.shot("suggested_redone").message().substr(0, 40), loaded_name.substr(0, 40));
}

// Quit asks only when the program differs from the one saved, loaded or started with.
TEST_F(Undo, BackAtTheSavedProgramQuitAsksNothingAndAwayFromItItAsks) {
  struct Case {
    const char* name;
    std::function<void(Script&)> steps;
    bool asks;
  };
  const Point cell = window_cell(11, HIHAT_O);
  const std::vector<Case> cases = {
      {"start", [=](Script& s) { s.click(pattern_button(1)).click(cell).key("Ctrl-Z"); }, false},
      {"saved",
       [=](Script& s) {
         s.click(pattern_button(1)).click(cell);
         // Two edits follow the save, so two Ctrl-Z land exactly on the saved program. The hit
         // placed before the save stays, which shows that the flag follows the save and not the
         // start of the history.
         save_as(s, "S").click(cell).click(window_cell(14, 3)).key("Ctrl-Z").key("Ctrl-Z");
       },
       false},
      {"loaded",
       [=](Script& s) {
         s.click(window_cell(2, 0)).click(main_button(PATTERNS)).click(pattern_button(1));
         s.click(cell, false).click(window_cell(12, BASS)).key("Ctrl-Z").key("Ctrl-Z");
       },
       false},
      {"new_undone", [](Script& s) { s.click(main_button(NEW)).key("Ctrl-Z"); }, false},
      {"redone",
       [=](Script& s) { s.click(pattern_button(1)).click(cell).key("Ctrl-Z").key("Ctrl-Y"); },
       true},
      {"undone_past_the_save",
       [=](Script& s) {
         // Two clicks on one cell make two steps, hit added and hit louder, and the save holds the
         // second. One Ctrl-Z goes back to the softer hit, which differs from the saved program,
         // so Quit has to ask.
         s.click(pattern_button(1)).click(cell).click(cell);
         save_as(s, "S").key("Ctrl-Z");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fresh_dir();
    write_file(dir / "L.GRV", loaded_file());
    Script s = on_main_screen();
    c.steps(s);
    // Enter at the button: a click that is over before the farewell screen looks for one.
    s.key_at(main_button(QUIT), "Enter").wait(200).shot("quit");
    // Where the question came up, this answers no, and the farewell must still be absent in the
    // shot that follows. In the other cases that second shot is not looked at.
    s.click(no_button()).wait(100).shot("after");
    const Outcome r = run_grovik(s, {}, dir);
    ASSERT_EQ(r.status, 0) << r.errors;
    const Shot quit = r.shot("quit");
    if (c.asks) {
      EXPECT_EQ(quit.message(), "Quit without saving program?");
      EXPECT_NE(r.shot("after").text(0, 341, 25, 8), FAREWELL);
    } else {
      EXPECT_EQ(quit.text(0, 341, 25, 8), FAREWELL);
    }
  }
}

TEST_F(Undo, TheKeysAroundUndoKeepWhatTheyDid) {
  Script s = on_main_screen();
  s.key("Ctrl-Z").shot("nothing_undone");
  s.key("Ctrl-Y").shot("nothing_redone");
  save_as(s, "B");
  s.click(pattern_button(1)).click(window_cell(11, 0));
  for (const char* k : {"Ctrl-A", "Ctrl-W", "Ctrl-U"}) s.key(k).shot(std::string("key_") + k);
  // A single Ctrl-Z must bring back the program saved as B. If one of the three keys had made a
  // step of its own, this would undo that step instead, and the hit would still be in U.
  s.key("Ctrl-Z");
  save_as(s, "U");
  s.click(window_cell(11, 1)).key("Ctrl-Q").wait(200).shot("quit");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("nothing_undone").message(), "Nothing to undo");
  EXPECT_EQ(r.shot("nothing_redone").message(), "Nothing to redo");
  for (const char* k : {"Ctrl-A", "Ctrl-W", "Ctrl-U"})
    EXPECT_EQ(r.shot(std::string("key_") + k).message(), "<Esc> to quit") << k;
  EXPECT_EQ(r.bytes("U.GRV"), r.bytes("B.GRV"));
  // Ctrl-Q quits at once, asking nothing, with an unsaved edit.
  EXPECT_EQ(r.shot("quit").text(0, 341, 25, 8), FAREWELL);

  // Ctrl-X needs a run of its own, since Ctrl-Q has already ended the first one. It too must quit
  // at once with an unsaved edit.
  Script x = on_main_screen();
  x.click(pattern_button(1)).click(window_cell(11, 0)).key("Ctrl-X").wait(200).shot("quit");
  const Outcome rx = run_grovik(x);
  ASSERT_EQ(rx.status, 0) << rx.errors;
  EXPECT_EQ(rx.shot("quit").text(0, 341, 25, 8), FAREWELL);
}

TEST_F(Undo, AHundredAndTwentyStepsGoBackAndANewChangeDropsWhatCouldBeRedone) {
  Script s = on_main_screen();
  // The song is already empty at the start, so clearing it changes nothing and leaves no step.
  // That is why the history is used up after exactly 120 undos.
  quiet_song(s).click(mode_button(CLEAR)).key("y");
  save_as(s, "B");
  // The patterns run from 1 to 39 and start over at 1 when i is 39, so REST is never written. Each
  // click appends one measure, which gives a song of 120 lines and 120 separate steps.
  for (int i = 0; i < 120; ++i) s.click(pattern_button(1 + i % 39));
  save_as(s, "A");
  for (int i = 0; i < 120; ++i) s.key("Ctrl-Z");
  s.shot("all_undone");
  save_as(s, "U");
  s.key("Ctrl-Z").shot("none_left");
  for (int i = 0; i < 120; ++i) s.key("Ctrl-Y");
  save_as(s, "R");
  // Three steps are waiting to be redone when pattern 20 is written. That new change discards
  // them, so the Ctrl-Y after it finds nothing.
  for (int i = 0; i < 3; ++i) s.key("Ctrl-Z");
  s.click(pattern_button(20)).key("Ctrl-Y").shot("redo_dropped");
  s.key("Escape");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  const GrvFile a = parse_grv(r.bytes("A.GRV"));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(+a.hdr.song_ttl, 120);
  EXPECT_EQ(r.bytes("U.GRV"), r.bytes("B.GRV"));
  EXPECT_EQ(r.bytes("R.GRV"), r.bytes("A.GRV"));
  EXPECT_EQ(r.shot("all_undone").message(), "Undone: measure written");
  EXPECT_EQ(r.shot("all_undone").window_row(0), "(not yet programmed)");
  EXPECT_EQ(r.shot("none_left").message(), "Nothing to undo");
  EXPECT_EQ(r.shot("redo_dropped").message(), "Nothing to redo");
}

TEST_F(Undo, ARunOfTempoClicksIsOneStepAndTheTempoShownFollows) {
  Script s = on_main_screen();
  for (int i = 0; i < 5; ++i) s.click(tempo_box());
  // Starting playback in the middle must not split the run, since it changes nothing in the
  // program. Five clicks up and two down take the tempo from 100 to 103.
  s.click(main_button(PLAY)).click(main_button(TEMPO), false).click(tempo_box(), false).shot("run");
  s.key("Ctrl-Z").shot("undone");
  // This Ctrl-Z finding nothing is what proves the seven clicks were one step.
  s.key("Ctrl-Z").shot("nothing");
  s.key("Ctrl-Y").shot("redone");
  // The click goes to 104 and Ctrl-Z returns to 103. Had the click joined the run just redone, the
  // undo would have gone back to 100.
  s.click(tempo_box()).key("Ctrl-Z").shot("own_step");  // after a redo a click starts afresh
  s.key("Escape");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("run").tempo(), "103");
  EXPECT_EQ(r.shot("undone").tempo(), "100");
  EXPECT_EQ(r.shot("undone").message(), "Undone: tempo");
  EXPECT_EQ(r.shot("nothing").message(), "Nothing to undo");
  EXPECT_EQ(r.shot("redone").tempo(), "103");
  EXPECT_EQ(r.shot("own_step").tempo(), "103");
}

TEST_F(Undo, ASongPlaysOnAcrossAnUndoOfALineInsertedWhileItPlayed) {
  Script s = on_main_screen();
  quiet_song(s).click(pattern_button(1)).click(pattern_button(2)).click(pattern_button(3));
  s.click(main_button(LOOP)).click(main_button(PLAY)).wait(300).shot("playing");
  s.key("Insert").wait(100).shot("inserted");  // the key edits without stopping
  s.key("Ctrl-Z").wait(100).shot("undone");
  s.wait(3000).shot("later");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot playing = r.shot("playing"), inserted = r.shot("inserted"), undone = r.shot("undone");
  // The song had three lines, rows 0 to 2, so the inserted one pushes the last line into row 3.
  // Comparing four rows after the undo checks that this row is cleared again.
  EXPECT_NE(inserted.window_row(3), "");
  EXPECT_EQ(undone.message(), "Undone: measure inserted");
  for (int row = 0; row < 4; ++row) EXPECT_EQ(undone.window_row(row), playing.window_row(row));
  for (const char* name : {"playing", "inserted", "undone", "later"})
    EXPECT_TRUE(r.shot(name).main_lamp(PLAY)) << name;
  EXPECT_GE(r.shot("later").current_row(), 0);
  // The song is three lines long again, so after three more seconds of playback the current row
  // has to be 0, 1 or 2 and not a place beyond the end.
  EXPECT_LT(r.shot("later").current_row(), 3);
}

// Two runs alike but for one key after the row is wiped: Ctrl-Z brings the bass back into the
// pattern that plays on; Ctrl-A leaves it silent.
TEST_F(Undo, APlayingPatternPlaysOnWithTheRestoredHits) {
  auto run = [](const char* key) {
    Script s = on_main_screen();
    empty_pattern_one(s.click(main_button(LOOP)));
    for (int c : {11, 15, 19, 23}) s.click(window_cell(c, BASS));
    s.wait(1000).click(window_cell(3, BASS), false).wait(3000);
    s.key(key).wait(3000).shot("end");
    RunOptions o;
    o.capture = true;
    return run_grovik(s, o);
  };
  const Outcome undone = run("Ctrl-Z"), kept = run("Ctrl-A");
  ASSERT_EQ(undone.status, 0) << undone.errors;
  ASSERT_EQ(kept.status, 0) << kept.errors;
  EXPECT_TRUE(undone.shot("end").main_lamp(PLAY));
  const Capture a = read_capture(undone.dir / "capture.wav");
  const Capture b = read_capture(kept.dir / "capture.wav");
  ASSERT_GT(a.frames(), 0u);
  ASSERT_EQ(a.channels, b.channels);
  // Both runs receive the same input up to the last key, so their recordings agree until that key
  // is first heard. The first differing sample marks that moment without any timing having to be
  // known beforehand.
  std::size_t split = 0;
  while (split < a.data.size() && split < b.data.size() && a.data[split] == b.data[split]) ++split;
  ASSERT_LT(split, a.data.size()) << "the key changed nothing that was heard";
  // Samples of all channels are interleaved, so dividing by the channel count turns the index into
  // a frame: in stereo, sample 1001 belongs to frame 500. At 44100 frames a second the window
  // would then end at 88700.
  const std::size_t from = split / a.channels, to = from + a.rate * 2;  // two seconds on
  EXPECT_GT(a.sounding(0, from, to), 2000u);
  // The wiped bass was the only line with hits, so the run without the undo must be completely
  // silent in the same window.
  EXPECT_EQ(b.sounding(0, from, to), 0u);
}

}  // namespace
}  // namespace app_test
