/*
 * Starts, stops and resets the kernel's sequencer and checks the state it leaves, against a card
 * double on which no block ends until the test ends it. Set-up has already run when a test body
 * begins, so its calls stand in sbd.calls. The tests put patterns and song lines into the kernel's
 * globals, give a command and read the globals back. sbd_reset makes the card idle but keeps the
 * registered callback, so a further start needs no new set-up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "grvkern.h"
#include "sb_double.h"

using TransportTest = KernelTest;

TEST_F(TransportTest, SetUpAndShutDownCallTheCardInTheirOrder) {
  const std::vector<std::string> setup = {"sb_init 1 4", "sb_digital_speaker 1",
                                          "sb_digital_output_filter 0", "sb_digital_post_trap"};
  EXPECT_EQ(sbd.calls, setup);
  EXPECT_EQ(sbd.post, &post_trap);
  sbd.calls.clear();
  dsq_close();
  const std::vector<std::string> close = {"sb_digital_speaker 0", "pcclk_restore", "sb_close"};
  EXPECT_EQ(sbd.calls, close);
}

TEST_F(TransportTest, SetUpFailsWithTheCardsMessage) {
  sbd_reset();
  sbd.init_result = 0;
  EXPECT_EQ(setup_with(small_kit()), 0);
  EXPECT_STREQ(dsq_errmsg(), "Sound Blaster Card not found or wrong I/O settings.");
  ASSERT_EQ(sbd.calls.size(), 1u);  // nothing after the failed sb_init
}

TEST_F(TransportTest, SetUpLaysDownTheDefaults) {
  pattern[7].name[0] = 'X';
  grvhdr.tempo = 150;
  ASSERT_EQ(dsq_setup(), 1);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(pattern[i].size, 440);
    // An empty pattern still counts one record, the end marker, whose nslice is 127.
    EXPECT_EQ(pattern[i].hit_ttl, 1);
    EXPECT_EQ(pattern[i].dslice, 16);
    EXPECT_EQ(pattern[i].hit[0].nslice, 127);
  }
  EXPECT_STREQ(pattern[0].name, "REST");
  EXPECT_EQ(pattern[7].name[0], '\0');
  EXPECT_EQ(grvhdr.tempo, 100);
  EXPECT_EQ(grvhdr.pattern_ttl, 40);
  EXPECT_EQ(forced_pattern, 0);
}

TEST_F(TransportTest, StereoCapabilityComesFromTheCardButAStoredStereoNeverSurvives) {
  cfg.stereo = 1;
  ASSERT_EQ(dsq_save_cfg(), 1);
  sbd_reset();
  // Set after the reset, which clears it, and before set-up, where sb_init copies it into sbparam.
  sbd.stereo = 1;
  ASSERT_EQ(setup_with(small_kit()), 1);
  EXPECT_EQ(stereo_available, 1);
  EXPECT_EQ(cfg.stereo, 0);
}

TEST_F(TransportTest, SongStartsAtItsFirstPlayableLine) {
  set_pattern(1, 4, {});
  set_pattern(2, 4, {});
  set_pattern(3, 4, {});
  struct Case {
    std::vector<std::pair<int, int>> song;
    int16_t param;
    int line, pattern;
  };
  const Case cases[] = {
      {{{0, 1}, {0, 2}, {0, 3}}, 5, 0, 1},  // beyond the song: line 0
      {{{0, 1}, {0, 2}, {0, 3}}, -2, 0, 1},
      {{{0, 1}, {0, 2}, {0, 3}}, 2, 2, 3},
      {{{4, 1}, {0, 2}}, 0, 1, 2},  // a reserved line is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    // Without this the blocks of the case before would still hold the card, and the next start
    // would not find it idle.
    sbd_reset();
    set_song(c.song);
    EXPECT_EQ(dsq_command(DSQ_ACTIVE, c.param), 1);
    EXPECT_EQ(dsq_active(), 1);
    EXPECT_EQ(forced_pattern, c.pattern);
    EXPECT_EQ(dsqcurrent->song_idx, c.line);
  }
}

TEST_F(TransportTest, ASongWithoutPlayableLinesDoesNotStart) {
  // Pattern 7 is a mark: a start that finds no playable line must leave it standing, while
  // clearing the song sets it to 0.
  forced_pattern = 7;
  for (const auto& lines :
       {std::vector<std::pair<int, int>>{}, std::vector<std::pair<int, int>>{{3, 1}}}) {
    set_song(lines);
    dsq_command(DSQ_ACTIVE, 0);
    EXPECT_EQ(dsq_state, DSQ_INACTIVE);
    EXPECT_EQ(forced_pattern, 7);
    EXPECT_TRUE(sbd.blocks.empty());
  }
  set_song({{0, 1}});
  dsq_clear_song();
  EXPECT_EQ(forced_pattern, 0);
  dsq_command(DSQ_ACTIVE, 0);
  EXPECT_EQ(dsq_active(), 0);
  EXPECT_EQ(song[0].param, 1);  // the lines themselves stay
}

TEST_F(TransportTest, AStartClearsVoicesAndRecordsOfTheRunBefore) {
  set_pattern(1, 4, {{0, 16, KEY_RIDE, 127}});
  set_pattern(2, 4, {});
  forced_pattern = 1;
  loop = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  // Proves that a voice is still sounding after the start; otherwise the zero lengths checked
  // below would show nothing.
  ASSERT_NE(trak[0].len + trak[1].len + trak[2].len + trak[3].len, 0);
  forced_pattern = 2;
  // The limit ends the loop after three blocks while the run goes on, so the second start meets a
  // busy card.
  sbd_play_out(3);
  dsq_command(DSQ_FORCED_PATTERN, 0);
  for (const TRAK& t : trak) EXPECT_EQ(t.len, 0);
  EXPECT_EQ(isrinfo[0].pattern, 2);
  EXPECT_EQ(outsamp_idx, 0);  // the card was busy: buffers wait
}

TEST_F(TransportTest, UnknownCommandsStop) {
  set_pattern(1, 4, {});
  forced_pattern = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  EXPECT_EQ(dsq_command(7, 0), 1);
  EXPECT_EQ(dsq_state, DSQ_INACTIVE);
}

TEST_F(TransportTest, ResetKeepsPatternsAndSongLines) {
  set_pattern(3, 3, {{1, 12, KEY_BASS, 50}});
  set_song({{0, 3}, {0, 3}});
  std::strcpy(grvhdr.name, "Mine");
  grvhdr.tempo = 180;
  dsq_command(DSQ_ACTIVE, 0);
  dsq_reset();
  EXPECT_EQ(dsq_state, DSQ_INACTIVE);
  EXPECT_EQ(grvhdr.song_ttl, 0);
  EXPECT_EQ(grvhdr.tempo, 100);
  EXPECT_EQ(grvhdr.name[0], '\0');
  EXPECT_STREQ(grvhdr.signature, "GRVKT");
  EXPECT_EQ(grvhdr.version, 1);
  // The one hit and the end marker, so the pattern came through the reset whole.
  EXPECT_EQ(pattern[3].hit_ttl, 2);
  EXPECT_EQ(song[1].param, 3);
}
