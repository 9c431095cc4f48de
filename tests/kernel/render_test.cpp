/*
 * Renders programs into memory and checks the resulting bytes: length, sample values, stereo
 * shares, and requests that must be refused. Programs come from a written drum file or are set
 * directly in the kernel's state through the fixture.
 */
#include "render.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "grvkern.h"

using RenderTest = KernelTest;

namespace {
const char* err = nullptr;
}

TEST_F(RenderTest, AOneLineSongOfSixteenSlicesAtTempo100Is24000Frames) {
  FileProgram g("One", 100);
  g.patterns = {FilePattern("REST"),
                FilePattern("Beat", 4, {{0, 16, KEY_BASS, 127}, {15, 16, KEY_SNARE, 127}})};
  g.song = {{0, 1}};
  write_file("ONE.GRV", drum_file(g));
  ASSERT_EQ(dsq_load("ONE"), 1);
  std::vector<uint8_t> out;
  ASSERT_EQ(render_program(RENDER_REQUEST{}, out, &err), 1);
  // Four slices per beat at tempo 100 make 600000 / 400 = 1500 frames each, and 16 of them 24000.
  ASSERT_EQ(out.size(), 24000u);
  EXPECT_EQ(out[0], 128 + 63);
  EXPECT_EQ(out[22500], 128 + 98);  // the last slice: 100 * 126 / 128 = 98
  EXPECT_EQ(dsq_state, DSQ_INACTIVE);
}

TEST_F(RenderTest, LoopsStereoAndForcedPatterns) {
  set_pattern(3, 2, {{0, 8, KEY_BASS, 127}});  // 8 slices of 3000 frames at tempo 100
  RENDER_REQUEST req;
  req.pattern = 3;
  req.loops = 3;
  std::vector<uint8_t> out;
  ASSERT_EQ(render_program(req, out, &err), 1);
  ASSERT_EQ(out.size(), 3u * 8 * 3000);
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(out[pass * 24000], 128 + 63);
  // Rendering several passes must not leave the kernel's loop flag set.
  EXPECT_EQ(loop, 0);

  cfg.inst_pan[KEY_BASS] = 8;
  req.loops = 1;
  req.stereo = true;
  out.clear();
  ASSERT_EQ(render_program(req, out, &err), 1);
  ASSERT_EQ(out.size(), 2u * 8 * 3000);
  // Pan 8 doubles the first channel, 63 * 8 / 4 = 126, and silences the second.
  EXPECT_EQ(out[0], 128 + 126);
  EXPECT_EQ(out[1], 128);
}

TEST_F(RenderTest, RefusesWhatCannotBePlayed) {
  std::vector<uint8_t> out;
  EXPECT_EQ(render_program(RENDER_REQUEST{}, out, &err), 0);  // the song is empty
  EXPECT_STREQ(err, "the song is empty");
  // A song whose only line is reserved has nothing to play.
  set_song({{2, 1}});
  EXPECT_EQ(render_program(RENDER_REQUEST{}, out, &err), 0);
  RENDER_REQUEST req;
  req.pattern = 40;
  EXPECT_EQ(render_program(req, out, &err), 0);
  req.pattern = 1;
  req.loops = 0;
  EXPECT_EQ(render_program(req, out, &err), 0);
  // None of the refused requests may leave bytes behind.
  EXPECT_TRUE(out.empty());
}
