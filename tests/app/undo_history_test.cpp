// The undo history on the kernel's own tables: every kind of edit the drum machine makes, undone
// and redone byte for byte; tempo runs; the oldest steps dropped; the program that counts as
// saved; the file name in use following the steps that changed it.
#include "undo_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "grvkern.h"

namespace {

class UndoHistory : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(setup_with(small_kit({}, drum_file(library()))), 1);
    ASSERT_EQ(dsq_load_canned(DEFAULT_GRV), 1);
    cfg.current_file[0] = '\0';
    undo_begin();
  }
  static FileProgram library() {
    FileProgram p("Library", 120);
    p.patterns = {FilePattern("REST"),
                  FilePattern("Rock", 4, {{0, 16, KEY_BASS, 127}, {4, 16, KEY_SNARE, 95}}),
                  FilePattern("Waltz", 3, {{0, 12, KEY_BASS, 127}, {4, 12, KEY_HH_C, 63}})};
    p.song = {{0, 1}, {0, 2}, {0, 1}};
    return p;
  }
  static std::unique_ptr<PROGRAM_TABLES> now() {
    auto t = std::make_unique<PROGRAM_TABLES>();
    program_take(*t);
    return t;
  }
  static bool same_bytes(const PROGRAM_TABLES& a, const PROGRAM_TABLES& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  static void rename_pattern(int i, const char* name) {
    std::strncpy(pattern[i].name, name, sizeof pattern[i].name - 1);
  }
};

struct Edit {
  const char* name;
  UNDO_STEP step;
  std::function<void()> apply;
};

std::vector<Edit> edits() {
  return {
      {"hit added", UNDO_STEP::HIT_ADDED, [] { dsq_set_hit_volume(1, KEY_HH_O, 2, 31); }},
      {"hit louder", UNDO_STEP::HIT_LOUDER, [] { dsq_set_hit_volume(1, KEY_SNARE, 4, 127); }},
      {"hit removed", UNDO_STEP::HIT_REMOVED, [] { dsq_set_hit_volume(1, KEY_BASS, 0, 0); }},
      {"row wiped", UNDO_STEP::ROW_WIPED, [] { dsq_clear_pattern_inst(2, KEY_BASS); }},
      {"copy", UNDO_STEP::PATTERN_COPIED, [] { dsq_copy_pattern(2, 7); }},
      {"clear", UNDO_STEP::PATTERN_CLEARED, [] { dsq_clear_pattern(1); }},
      {"segments", UNDO_STEP::SEGMENTS, [] { dsq_inc_tableture(2); }},
      {"pattern name", UNDO_STEP::PATTERN_NAME, [] { std::strcpy(pattern[2].name, "Mine"); }},
      {"song name", UNDO_STEP::SONG_NAME, [] { std::strcpy(grvhdr.name, "Tune"); }},
      {"measure", UNDO_STEP::MEASURE_WRITTEN, [] { song[1].param = 5; }},
      {"measure added", UNDO_STEP::MEASURE_ADDED,
       [] {
         song[grvhdr.song_ttl++] = SONG_ENTRY{0, 0};
       }},
      {"song cleared", UNDO_STEP::SONG_CLEARED, [] { dsq_clear_song(); }},
      {"tempo", UNDO_STEP::TEMPO, [] { grvhdr.tempo = 180; }},
      {"new", UNDO_STEP::NEW_PROGRAM,
       [] {
         dsq_reset();
         dsq_load_canned(DEFAULT_GRV);
         for (int i = 1; i < MAX_PATTERNS; ++i) dsq_clear_pattern(static_cast<int16_t>(i));
       }},
      {"reset", UNDO_STEP::LOAD, [] { dsq_reset(); }},
  };
}

TEST_F(UndoHistory, EachEditIsUndoneAndRedoneByteForByte) {
  for (const Edit& e : edits()) {
    SCOPED_TRACE(e.name);
    undo_begin();
    const auto before = now();
    e.apply();
    const auto after = now();
    ASSERT_FALSE(program_same(*before, *after));
    EXPECT_EQ(undo_note(e.step), 1);
    EXPECT_EQ(undo_depth(), 1);
    EXPECT_EQ(undo_next(0), e.step);
    UNDO_STEP what = UNDO_STEP::CHANGE;
    ASSERT_EQ(undo_undo(&what), 1);
    EXPECT_EQ(what, e.step);
    EXPECT_TRUE(same_bytes(*now(), *before));
    EXPECT_EQ(redo_depth(), 1);
    ASSERT_EQ(undo_redo(&what), 1);
    EXPECT_EQ(what, e.step);
    EXPECT_TRUE(same_bytes(*now(), *after));
    EXPECT_EQ(undo_redo(&what), 0);
    // Back again for the next edit, which starts from the library.
    ASSERT_EQ(undo_undo(&what), 1);
  }
}

TEST_F(UndoHistory, WhatASaveRecomputesAndWhatNoFileHoldsAreNoChange) {
  pattern[3].size = 56;                 // a save stores each pattern's size
  pattern[1].hit[40].volume = 99;       // past the end marker
  song[MAX_SONG_LINES - 1].param = 30;  // past the song
  EXPECT_EQ(undo_note(UNDO_STEP::CHANGE), 0);
  EXPECT_EQ(undo_depth(), 0);
  EXPECT_EQ(undo_program_saved(), 1);
  // The next step keeps them as they were when it was taken.
  dsq_set_hit_volume(1, KEY_HH_O, 2, 31);
  undo_note(UNDO_STEP::HIT_ADDED);
  undo_undo(nullptr);
  EXPECT_EQ(+pattern[3].size, 56);
  EXPECT_EQ(pattern[1].hit[40].volume, 99);
}

TEST_F(UndoHistory, ARunOfTempoClicksIsOneStep) {
  const int16_t start = grvhdr.tempo;
  for (int i = 1; i <= 5; ++i) {
    grvhdr.tempo = static_cast<int16_t>(start + i);
    undo_note(UNDO_STEP::TEMPO);
  }
  EXPECT_EQ(undo_depth(), 1);
  // Another change ends the run; the next tempo click starts a step of its own.
  dsq_set_hit_volume(1, KEY_HH_O, 2, 31);
  undo_note(UNDO_STEP::HIT_ADDED);
  grvhdr.tempo = static_cast<int16_t>(start + 9);
  undo_note(UNDO_STEP::TEMPO);
  EXPECT_EQ(undo_depth(), 3);
  undo_undo(nullptr);
  EXPECT_EQ(+grvhdr.tempo, start + 5);
  // After an undo, tempo clicks start afresh, and clicks back to where they began leave no step.
  grvhdr.tempo = static_cast<int16_t>(start + 6);
  undo_note(UNDO_STEP::TEMPO);
  EXPECT_EQ(undo_depth(), 3);
  grvhdr.tempo = static_cast<int16_t>(start + 5);
  undo_note(UNDO_STEP::TEMPO);
  EXPECT_EQ(undo_depth(), 2);
  EXPECT_EQ(undo_next(0), UNDO_STEP::HIT_ADDED);
  undo_undo(nullptr);
  undo_undo(nullptr);
  EXPECT_EQ(+grvhdr.tempo, start);
  // A save ends a run too: the saved tempo is a step of its own to come back to.
  grvhdr.tempo = static_cast<int16_t>(start + 1);
  undo_note(UNDO_STEP::TEMPO);
  undo_mark_file();
  grvhdr.tempo = static_cast<int16_t>(start + 2);
  undo_note(UNDO_STEP::TEMPO);
  EXPECT_EQ(undo_depth(), 2);
}

TEST_F(UndoHistory, TheOldestStepsGoPastTheLimitAndANewChangeDropsTheRedo) {
  const int total = UNDO_STEPS + 44;
  for (int i = 1; i <= total; ++i) {
    grvhdr.tempo = static_cast<int16_t>(50 + i % 150);
    grvhdr.name[0] = static_cast<char>('A' + i % 26);
    grvhdr.name[1] = static_cast<char>('A' + i / 26);
    undo_note(UNDO_STEP::SONG_NAME);
  }
  EXPECT_EQ(undo_depth(), UNDO_STEPS);
  int undone = 0;
  while (undo_undo(nullptr)) ++undone;
  EXPECT_EQ(undone, UNDO_STEPS);
  EXPECT_EQ(grvhdr.name[0], 'A' + 44 % 26);
  EXPECT_EQ(grvhdr.name[1], 'A' + 44 / 26);
  EXPECT_EQ(redo_depth(), UNDO_STEPS);
  undo_redo(nullptr);
  undo_redo(nullptr);
  dsq_set_hit_volume(1, KEY_HH_O, 2, 31);
  undo_note(UNDO_STEP::HIT_ADDED);
  EXPECT_EQ(redo_depth(), 0);
  EXPECT_EQ(undo_redo(nullptr), 0);
  EXPECT_EQ(undo_depth(), 3);
}

TEST_F(UndoHistory, TheSavedProgramIsTheFileLastSavedOrLoadedOrABuiltInOne) {
  EXPECT_EQ(undo_program_saved(), 1);  // as start-up left it
  dsq_set_hit_volume(1, KEY_HH_O, 2, 31);
  undo_note(UNDO_STEP::HIT_ADDED);
  EXPECT_EQ(undo_program_saved(), 0);
  undo_undo(nullptr);
  EXPECT_EQ(undo_program_saved(), 1);
  undo_redo(nullptr);
  EXPECT_EQ(undo_program_saved(), 0);
  undo_mark_file();  // saved
  EXPECT_EQ(undo_program_saved(), 1);
  dsq_set_hit_volume(1, KEY_HH_O, 3, 31);
  undo_note(UNDO_STEP::HIT_ADDED);
  rename_pattern(1, "Two");
  undo_note(UNDO_STEP::PATTERN_NAME);
  EXPECT_EQ(undo_program_saved(), 0);
  undo_undo(nullptr);
  EXPECT_EQ(undo_program_saved(), 0);
  undo_undo(nullptr);
  EXPECT_EQ(undo_program_saved(), 1);  // the file saved
  undo_undo(nullptr);
  EXPECT_EQ(undo_program_saved(), 1);  // the program start-up made
  // A New program counts as saved wherever the history comes back to it.
  dsq_clear_pattern(1);
  undo_note(UNDO_STEP::NEW_PROGRAM);
  undo_mark_built_in();
  dsq_set_hit_volume(2, KEY_HH_O, 3, 31);
  undo_note(UNDO_STEP::HIT_ADDED);
  EXPECT_EQ(undo_program_saved(), 0);
  undo_undo(nullptr);
  EXPECT_EQ(undo_program_saved(), 1);
}

TEST_F(UndoHistory, TheFileInUseFollowsOnlyTheStepsThatChangedIt) {
  std::strcpy(cfg.current_file, "C:\\A.GRV");
  undo_note(UNDO_STEP::CHANGE);  // no change to the program: the name is simply taken in
  dsq_reset();
  std::strcpy(cfg.current_file, "C:\\L.GRV");
  undo_note(UNDO_STEP::LOAD);
  dsq_set_hit_volume(1, KEY_HH_O, 2, 31);
  undo_note(UNDO_STEP::HIT_ADDED);
  std::strcpy(cfg.current_file, "C:\\S");  // saved under another name: no step
  EXPECT_EQ(undo_note(UNDO_STEP::CHANGE), 0);
  undo_undo(nullptr);
  EXPECT_STREQ(cfg.current_file, "C:\\S");
  undo_undo(nullptr);
  EXPECT_STREQ(cfg.current_file, "C:\\A.GRV");
  undo_redo(nullptr);
  EXPECT_STREQ(cfg.current_file, "C:\\L.GRV");
}

TEST(UndoSteps, TheirWordsFitTheMessageLine) {
  for (int s = 0; s <= static_cast<int>(UNDO_STEP::LOAD); ++s)
    EXPECT_LE(std::strlen("Redone: ") + std::strlen(undo_step_text(static_cast<UNDO_STEP>(s))), 40u)
        << s;
}

}  // namespace
