#include <gtest/gtest.h>

#include "fixture.h"
#include "grvkern.h"
#include "mixslice.h"
#include "sb_double.h"

using MixerTest = KernelTest;

namespace {

int buffer_of(const SBD_BLOCK& b) {
  for (int k = 0; k < NUM_OUTVOC; ++k)
    if (b.at == outvoc_area()[k]) return k;
  return -1;
}

}  // namespace

TEST_F(MixerTest, RingOnAnIdleCardFillsThenHandsOnePerBlock) {
  set_pattern(1, 4, {});
  forced_pattern = 1;
  loop = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  // Buffers 0 and 1 mixed and handed: one plays, one is queued.
  ASSERT_EQ(sbd.blocks.size(), 2u);
  EXPECT_EQ(buffer_of(sbd.blocks[0]), 0);
  EXPECT_EQ(buffer_of(sbd.blocks[1]), 1);
  EXPECT_EQ(dsqcurrent, &isrinfo[1]);
  EXPECT_EQ(calcsamp_idx, 2);

  sbd_block_end();  // 2 and 3 mixed, nothing handed
  EXPECT_EQ(sbd.blocks.size(), 2u);
  EXPECT_EQ(calcsamp_idx, 0);

  sbd_block_end();  // card idle: 2 starts, 3 queued; 0 and 1 mixed
  ASSERT_EQ(sbd.blocks.size(), 4u);
  EXPECT_EQ(buffer_of(sbd.blocks[2]), 2);
  EXPECT_EQ(buffer_of(sbd.blocks[3]), 3);
  EXPECT_EQ(calcsamp_idx, 2);

  for (int n = 0; n < 40; ++n) {
    const std::size_t before = sbd.blocks.size();
    sbd_block_end();
    ASSERT_EQ(sbd.blocks.size(), before + 1);
    EXPECT_EQ(buffer_of(sbd.blocks.back()), static_cast<int>(before % 4));
    EXPECT_EQ(dsqcurrent, &isrinfo[before % 4]);
  }
  for (const SBD_BLOCK& b : sbd.blocks) EXPECT_FALSE(b.changed_while_held);
}

TEST_F(MixerTest, SliceLengthFollowsTempoAndResolution) {
  struct Case {
    int tempo, slices_per_beat;
    uint32_t frames;
  };
  const Case cases[] = {{100, 4, 1500}, {200, 2, 1500}, {64, 4, 2343}, {50, 3, 3500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tempo);
    sbd_reset();
    set_pattern(2, c.slices_per_beat, {});
    grvhdr.tempo = static_cast<int16_t>(c.tempo);
    forced_pattern = 2;
    dsq_command(DSQ_FORCED_PATTERN, 0);
    ASSERT_FALSE(sbd.blocks.empty());
    EXPECT_EQ(sbd.blocks[0].bytes.size(), c.frames);
    EXPECT_EQ(sbd.blocks[0].rate, 10000);
    EXPECT_EQ(sbd.blocks[0].mixmask, 0);
    EXPECT_EQ(outvoc_area()[0][c.frames], 0);  // the 0 byte behind the slice
  }
}

TEST_F(MixerTest, VolumesScaleWithTruncationTowardZero) {
  // Bass: 64 at hit 127 and instrument 127 -> volume 126 -> 63. Claps: -3 at hit 100 ->
  // volume 99 -> -297/128 = -2 (not -3). Snare 100 at hit 64 with instrument 50: volume 25,
  // 100*25/128 = 19.
  set_pattern(1, 4, {{0, 16, KEY_BASS, 127}});
  set_pattern(2, 4, {{0, 16, KEY_NEG, 100}});
  set_pattern(3, 4, {{0, 16, KEY_SNARE, 64}});
  cfg.inst_vol[KEY_SNARE] = 50;
  const uint8_t want[] = {128 + 63, 128 - 2, 128 + 19};
  for (int p = 1; p <= 3; ++p) {
    sbd_reset();
    forced_pattern = static_cast<int16_t>(p);
    dsq_command(DSQ_FORCED_PATTERN, 0);
    ASSERT_FALSE(sbd.blocks.empty());
    EXPECT_EQ(sbd.blocks[0].bytes[0], want[p - 1]) << "pattern " << p;
    EXPECT_EQ(sbd.blocks[0].bytes[1499], want[p - 1]);
  }
}

TEST_F(MixerTest, StereoSharesFollowThePan) {
  stereo_available = 1;
  cfg.stereo = 1;
  set_pattern(1, 4, {{0, 16, KEY_BASS, 127}});  // mono value 63
  struct Case {
    int pan;
    uint8_t first, second;
  };
  const Case cases[] = {
      {4, 128 + 63, 128 + 63}, {8, 128 + 126, 128}, {0, 128, 128 + 126}, {6, 128 + 94, 128 + 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pan);
    sbd_reset();
    cfg.inst_pan[KEY_BASS] = static_cast<int8_t>(c.pan);
    forced_pattern = 1;
    dsq_command(DSQ_FORCED_PATTERN, 0);
    ASSERT_FALSE(sbd.blocks.empty());
    const SBD_BLOCK& b = sbd.blocks[0];
    EXPECT_EQ(b.mixmask, 2);
    ASSERT_EQ(b.bytes.size(), 3000u);
    EXPECT_EQ(b.bytes[0], c.first);
    EXPECT_EQ(b.bytes[1], c.second);
    EXPECT_EQ(b.bytes[2998], c.first);
    EXPECT_EQ(b.bytes[2999], c.second);
  }
}

TEST_F(MixerTest, StereoIsDroppedWhenTheCardCannotPlayIt) {
  stereo_available = 0;
  cfg.stereo = 1;
  set_pattern(1, 4, {});
  forced_pattern = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  EXPECT_EQ(cfg.stereo, 0);
  EXPECT_EQ(sbd.blocks[0].mixmask, 0);
}

TEST_F(MixerTest, EightVoicesClipAtBothEnds) {
  BlockBuilder k;
  for (int i = 0; i < 8; ++i) k.instrument(static_cast<uint8_t>(60 + i), "Up", Bytes(5001, 255));
  for (int i = 0; i < 8; ++i) k.instrument(static_cast<uint8_t>(80 + i), "Down", Bytes(5001, 0));
  ASSERT_EQ(setup_with(k.finish()), 1);
  cfg.tracks = 8;
  std::vector<FileHit> up, down;
  for (int i = 0; i < 8; ++i) {
    up.push_back({0, 16, 60 + i, 127});
    down.push_back({0, 16, 80 + i, 127});
  }
  set_pattern(1, 4, up);
  set_pattern(2, 4, down);
  for (int p = 1; p <= 2; ++p) {
    sbd_reset();
    forced_pattern = static_cast<int16_t>(p);
    dsq_command(DSQ_FORCED_PATTERN, 0);
    EXPECT_EQ(sbd.blocks[0].bytes[0], p == 1 ? 255 : 0);
    for (int v = 0; v < 8; ++v) EXPECT_NE(trak[v].len, 0) << "voice " << v;
  }
}

TEST_F(MixerTest, OnlyTheVoicesInUseSound) {
  cfg.tracks = 2;
  set_pattern(1, 4, {{0, 16, KEY_BASS, 127}, {0, 16, KEY_SNARE, 127}, {0, 16, KEY_RIDE, 127}});
  forced_pattern = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  for (int v = 2; v < MAX_TRAKS; ++v) EXPECT_EQ(trak[v].len, 0);
  // Bass took voice 1 and snare voice 0, both idle; the ride then took the voice closest to
  // its end: the snare's (2000 left against 4000).
  EXPECT_EQ(trak[0].midicode, KEY_RIDE);
  EXPECT_EQ(trak[1].midicode, KEY_BASS);
}

TEST_F(MixerTest, ClosedHiHatCutsTheOpenOneUnlessAHigherVoiceQualifies) {
  cfg.tracks = 2;
  // Bass holds voice 1, the open hi-hat voice 0; the closed one a slice later takes voice 0.
  set_pattern(1, 4, {{0, 16, KEY_BASS, 100}, {0, 16, KEY_HH_O, 100}, {1, 16, KEY_HH_C, 100}});
  forced_pattern = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);  // mixes slices 0 and 1
  EXPECT_EQ(trak[0].midicode, KEY_HH_C);
  EXPECT_EQ(trak[1].midicode, KEY_BASS);

  // The stick in voice 1 has ended by slice 1: the free higher voice wins, the open rings on.
  sbd_reset();
  set_pattern(1, 4, {{0, 16, KEY_STICK, 100}, {0, 16, KEY_HH_O, 100}, {1, 16, KEY_HH_C, 100}});
  dsq_command(DSQ_FORCED_PATTERN, 0);
  EXPECT_EQ(trak[0].midicode, KEY_HH_O);
  EXPECT_NE(trak[0].len, 0);
  EXPECT_EQ(trak[1].midicode, KEY_HH_C);
}

TEST_F(MixerTest, HitsThatStartNothing) {
  // Volume 0, a key without instrument, a key above 127: silence, no voice taken.
  set_pattern(1, 4, {{0, 16, KEY_BASS, 0}, {0, 16, 60, 127}, {2, 16, 200, 127}});
  forced_pattern = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  sbd_play_out();
  for (const SBD_BLOCK& b : sbd.blocks)
    for (uint8_t v : b.bytes) ASSERT_EQ(v, 128);
  for (const TRAK& t : trak) EXPECT_EQ(t.len, 0);
}

TEST_F(MixerTest, PassedOverHitsPlayAtTheNextSlice) {
  // A hit stored as 1 of 16 in a pattern of 12 slices sounds at slice 1.
  set_pattern(1, 3, {{1, 16, KEY_BASS, 127}});
  forced_pattern = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  ASSERT_EQ(sbd.blocks.size(), 2u);
  EXPECT_EQ(sbd.blocks[0].bytes[0], 128);
  EXPECT_EQ(sbd.blocks[1].bytes[0], 128 + 63);
}

TEST_F(MixerTest, AVoiceEndsMidSliceAndLeavesSilence) {
  set_pattern(1, 4, {{0, 16, KEY_BASS, 127}});  // 4000 samples: slices of 1500, 1500, 1000
  forced_pattern = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  sbd_block_end();
  sbd_block_end();
  ASSERT_GE(sbd.blocks.size(), 3u);
  EXPECT_EQ(sbd.blocks[2].bytes[999], 128 + 63);
  EXPECT_EQ(sbd.blocks[2].bytes[1000], 128);
}

TEST_F(MixerTest, TheCurrentBeatFollowsTheBlocksHandedOver) {
  set_pattern(1, 2, {});  // 8 slices, two per beat
  forced_pattern = 1;
  loop = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  std::vector<int> got{dsqcurrent->beat};
  for (int n = 0; n < 11; ++n) {
    sbd_block_end();
    got.push_back(dsqcurrent->beat);
  }
  // Slices 0,1 handed at the start, none at the first end, 2,3 at the second, then one each.
  const std::vector<int> want = {1, 1, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3};
  EXPECT_EQ(got, want);
}

TEST_F(MixerTest, APatternPlayedOnceIsHeardToItsLastSlice) {
  // The final slice used to be mixed and then dropped when the run ended.
  set_pattern(1, 4, {{15, 16, KEY_BASS, 127}});
  forced_pattern = 1;
  loop = 0;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  int ends = 0;
  while (dsq_state != DSQ_INACTIVE && ends < 100) {
    sbd_block_end();
    ++ends;
  }
  EXPECT_EQ(dsq_state, DSQ_INACTIVE);
  ASSERT_EQ(sbd.blocks.size(), 16u);
  EXPECT_EQ(sbd.blocks[15].bytes[0], 128 + 63);
  sbd_play_out();
  EXPECT_EQ(sbd.blocks.size(), 16u);  // nothing after the end
}

TEST_F(MixerTest, ASongPlayedOnceIsHeardWholeAndEndsOnRest) {
  set_pattern(1, 2, {});
  set_pattern(2, 4, {{15, 16, KEY_BASS, 127}});
  set_song({{0, 1}, {0, 2}});
  loop = 0;
  dsq_command(DSQ_ACTIVE, 0);
  sbd_play_out();
  EXPECT_EQ(dsq_state, DSQ_INACTIVE);
  ASSERT_EQ(sbd.blocks.size(), 24u);
  EXPECT_EQ(sbd.blocks[23].bytes[0], 128 + 63);
  EXPECT_EQ(forced_pattern, 0);
  EXPECT_EQ(dsqcurrent->song_idx, 2);  // past the last line
}

TEST_F(MixerTest, ALoopingSongWrapsAndSkipsReservedLines) {
  set_pattern(1, 2, {});
  set_pattern(2, 2, {});
  set_pattern(3, 2, {});
  set_song({{0, 1}, {5, 2}, {0, 3}});
  loop = 1;
  dsq_command(DSQ_ACTIVE, 0);
  std::vector<int> seen{forced_pattern};
  for (int n = 0; n < 60; ++n) {
    sbd_block_end();
    if (forced_pattern != seen.back()) seen.push_back(forced_pattern);
  }
  EXPECT_EQ(dsq_state, DSQ_ACTIVE);
  ASSERT_GE(seen.size(), 5u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i % 2 == 0 ? 1 : 3);
}

TEST_F(MixerTest, ALoopingSongLeftWithoutPlayableLinesEnds) {
  set_pattern(1, 2, {});
  set_song({{0, 1}});
  loop = 1;
  dsq_command(DSQ_ACTIVE, 0);
  song[0].songcode = 9;  // the script changed under a playing song
  sbd_play_out();
  EXPECT_EQ(dsq_state, DSQ_INACTIVE);
  EXPECT_EQ(forced_pattern, 0);
}

TEST_F(MixerTest, StopLetsTheHeldBlocksPlayOut) {
  set_pattern(1, 4, {});
  forced_pattern = 1;
  loop = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  sbd_block_end();
  sbd_block_end();
  const std::size_t handed = sbd.blocks.size();
  dsq_command(DSQ_INACTIVE, 0);
  EXPECT_EQ(sbd_play_out(), 2);  // the playing and the queued block
  EXPECT_EQ(sbd.blocks.size(), handed);
}

TEST_F(MixerTest, NestedCallsHandOverOrMixButNotBoth) {
  set_pattern(1, 4, {});
  forced_pattern = 1;
  loop = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  sbd_block_end();  // two mixed and waiting; one block held
  ASSERT_EQ(sbd.blocks.size(), 2u);
  sbd.playing = -1;  // the card ran dry meanwhile

  calc_nest_cnt = 1;  // as if an outer call were mixing
  const int16_t calc_before = calcsamp_idx;
  post_trap();
  EXPECT_EQ(sbd.blocks.size(), 4u);      // handed over
  EXPECT_EQ(calcsamp_idx, calc_before);  // not mixed
  EXPECT_EQ(calc_nest_cnt, 1);
  calc_nest_cnt = 0;

  out_nest_cnt = 1;  // as if an outer call were handing over
  post_trap();
  EXPECT_EQ(sbd.blocks.size(), 4u);
  EXPECT_NE(calcsamp_idx, calc_before);  // mixed
  EXPECT_EQ(out_nest_cnt, 1);
  out_nest_cnt = 0;
}

TEST_F(MixerTest, ACallbackWhileABufferIsTakenDoesNotOfferItTwice) {
  stereo_available = 1;
  cfg.stereo = 1;
  set_pattern(1, 4, {});
  forced_pattern = 1;
  loop = 1;
  sbd.callback_inside_start = true;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  for (int n = 0; n < 10; ++n) {
    sbd_block_end();
    sbd.playing = -1;  // runs dry each time: every start comes from idle
    sbd.queued = -1;
    post_trap();
  }
  ASSERT_GE(sbd.blocks.size(), 10u);
  for (std::size_t i = 1; i < sbd.blocks.size(); ++i)
    EXPECT_NE(buffer_of(sbd.blocks[i]), buffer_of(sbd.blocks[i - 1])) << "block " << i;
  EXPECT_EQ(out_nest_cnt, 0);
  EXPECT_EQ(calc_nest_cnt, 0);
}

TEST_F(MixerTest, VoiceCountOutOfRangeNeverReachesTheVoices) {
  set_pattern(1, 4, {{0, 16, KEY_BASS, 127}, {0, 16, KEY_SNARE, 127}});
  forced_pattern = 1;
  for (int16_t tracks : {int16_t{0}, int16_t{-4}, int16_t{9}, int16_t{300}}) {
    sbd_reset();
    cfg.tracks = tracks;
    dsq_command(DSQ_FORCED_PATTERN, 0);
    ASSERT_FALSE(sbd.blocks.empty());
  }
}
