/*
 * Checks the queue that carries sound frames to the speakers, and the WAV file that can record
 * them on the way. Frames enter with push and leave with drain or, where no device takes them,
 * with drain_until. The lead is how many frames should be waiting, and room tells how many more
 * may be pushed to reach it. Running empty counts as a gap only while set_playing is on, and a gap
 * may lengthen the lead. The capture records on the push side, so draining does not affect it.
 */
#include "audio_fifo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "wav_capture.h"

namespace {

// Left counts up while right counts down, so swapped channels or frames out of order show in the
// values. Both wrap at 256.
pc::AudioFrame frame(int i) {
  return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)};
}

}  // namespace

TEST(AudioFifo, KeepsItsLeadAndGivesFramesBackInOrder) {
  pc::AudioFifo fifo;
  EXPECT_EQ(fifo.lead_frames(), 400u);
  EXPECT_EQ(fifo.room(), 400u);
  for (int i = 0; i < 150; ++i) fifo.push(frame(i));
  EXPECT_EQ(fifo.room(), 250u);
  std::vector<pc::AudioFrame> out(100);
  fifo.drain(out.data(), out.size());
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(out[static_cast<std::size_t>(i)].left, i);
    EXPECT_EQ(out[static_cast<std::size_t>(i)].right, 255 - i);
  }
  EXPECT_EQ(fifo.size(), 50u);
  fifo.set_lead_ms(10);
  // At 10 frames a millisecond, 10 ms are 100 frames. 50 are still queued, which leaves room for
  // 50.
  EXPECT_EQ(fifo.room(), 50u);
  fifo.set_lead_ms(0);  // repaired to the smallest lead
  EXPECT_EQ(fifo.lead_frames(), 10u);
}

TEST(AudioFifo, TheLeadGrowsAfterEachGapUpToItsBoundWhereAllowed) {
  struct Case {
    unsigned max_ms;
    std::vector<std::size_t> leads;  // after each of five gaps
  };
  // clang-format off
  const Case cases[] = {
      {0,   {400, 400, 400, 400, 400}},  // the default: the lead stays
      {100, {600, 800, 1000, 1000, 1000}},
      {30,  {400, 400, 400, 400, 400}},  // a bound under the lead: it stays
  };
  // clang-format on
  for (const Case& c : cases) {
    pc::AudioFifo fifo;
    // The bound is in milliseconds: 100 ms are 1000 frames. From 400 the lead grows by 200 a gap
    // through 600 and 800 to 1000, and stays there.
    fifo.set_lead_growth(c.max_ms);
    std::vector<pc::AudioFrame> out(10);
    fifo.drain(out.data(), out.size());  // idle card: no gap, no growth
    EXPECT_EQ(fifo.lead_frames(), 400u) << c.max_ms;
    fifo.set_playing(true);
    for (std::size_t i = 0; i < c.leads.size(); ++i) {
      // A fresh frame ends the previous gap. Without it the next drain would only continue that
      // gap and the count would not rise.
      fifo.push(frame(1));
      fifo.drain(out.data(), out.size());  // runs empty: a gap
      fifo.drain(out.data(), out.size());  // the same gap
      EXPECT_EQ(fifo.gaps(), i + 1) << c.max_ms;
      EXPECT_EQ(fifo.lead_frames(), c.leads[i]) << c.max_ms << " after gap " << i + 1;
      // The queue is empty here, so room is the whole of the new lead.
      EXPECT_EQ(fifo.room(), c.leads[i]) << c.max_ms;
    }
  }
}

TEST(AudioFifo, TheLeadIsKeptBeyondWhatTheSpeakersTakeAtOnce) {
  pc::AudioFifo fifo;
  fifo.set_speaker_chunk(256);
  EXPECT_EQ(fifo.lead_frames(), 400u);
  // The speakers take 256 frames in one go, so the queue is filled to 400 + 256 = 656 to have the
  // full lead left afterwards.
  EXPECT_EQ(fifo.room(), 656u);
  for (int i = 0; i < 656; ++i) fifo.push(frame(i));
  EXPECT_EQ(fifo.room(), 0u);
  std::vector<pc::AudioFrame> out(256);
  fifo.set_playing(true);
  fifo.drain(out.data(), out.size());
  // Taken at once, and the whole lead still waits for the next take.
  EXPECT_EQ(fifo.size(), 400u);
  EXPECT_EQ(fifo.room(), 256u);
  fifo.set_speaker_chunk(2'000'000);  // repaired to a second, and room for no more than it holds
  // The target would now exceed the queue's capacity of 10,000 frames, so room stops at the
  // capacity less the 400 already waiting.
  EXPECT_EQ(fifo.room(), 10'000u - 400u);
  fifo.set_speaker_chunk(0);
  // With no chunk the target is the bare lead again, and 400 frames are already queued.
  EXPECT_EQ(fifo.room(), 0u);
  EXPECT_EQ(fifo.gaps(), 0u);
}

TEST(AudioFifo, RunningEmptyWhilePlayingIsOneGapPerRun) {
  pc::AudioFifo fifo;
  std::vector<pc::AudioFrame> out(10);
  fifo.drain(out.data(), out.size());
  EXPECT_EQ(fifo.gaps(), 0u);  // idle card: silence is no gap
  // Where frames are missing, drain writes 80h, the middle of an unsigned 8-bit sample and so
  // silence.
  EXPECT_EQ(out[3].left, 0x80);
  fifo.set_playing(true);
  fifo.push(frame(1));
  fifo.drain(out.data(), out.size());
  fifo.drain(out.data(), out.size());
  EXPECT_EQ(fifo.gaps(), 1u);
  EXPECT_EQ(out[0].left, 0x80);
  fifo.push(frame(2));
  // One frame is there for the one asked, and the second drain finds nothing. The two together add
  // a single gap.
  fifo.drain(out.data(), 1);
  fifo.drain(out.data(), 1);
  EXPECT_EQ(fifo.gaps(), 2u);
  // The card finishing its transfer: what follows is no gap.
  fifo.set_playing(false);
  fifo.drain(out.data(), out.size());
  EXPECT_EQ(fifo.gaps(), 2u);
}

TEST(AudioFifo, WithoutADeviceTheClockTakesTenFramesAMillisecond) {
  pc::AudioFifo fifo;
  for (int i = 0; i < 300; ++i) fifo.push(frame(i));
  fifo.drain_until(5'000'000);  // starts the clock
  fifo.drain_until(15'000'000);
  // Ten milliseconds have passed since the clock started, so 100 of the 300 frames are gone.
  EXPECT_EQ(fifo.size(), 200u);
  fifo.drain_until(15'050'000);  // half a frame: nothing yet
  EXPECT_EQ(fifo.size(), 200u);
  fifo.drain_until(1'000'000'000'000ull);  // far ahead: empty, no endless loop
  EXPECT_EQ(fifo.size(), 0u);
}

TEST(AudioFifo, AFullSecondDropsTheOldestFrame) {
  pc::AudioFifo fifo;
  // The loop runs one step past the capacity. The last push drops frame 0, and frame 1 is then the
  // oldest.
  for (std::size_t i = 0; i <= pc::AudioFifo::CAPACITY_FRAMES; ++i)
    fifo.push(frame(static_cast<int>(i % 200)));
  EXPECT_EQ(fifo.size(), pc::AudioFifo::CAPACITY_FRAMES);
  pc::AudioFrame f;
  fifo.drain(&f, 1);
  EXPECT_EQ(f.left, 1);
}

TEST(AudioFifo, ToneAboveHalfTheFrameRateIsLeftOut) {
  pc::AudioFifo fifo;
  // Frames run at 10 kHz and can carry tones up to 5 kHz. A tone of 6 kHz would fold back to a
  // false pitch, so silence is expected.
  fifo.set_tone(6000);
  std::vector<pc::AudioFrame> out(8);
  fifo.drain(out.data(), out.size());
  for (const auto& f : out) EXPECT_EQ(f.left, 0x80);
}

TEST(WavCapture, WritesEveryPushedFrameWithAFinishedHeader) {
  // The process id in the name keeps test runs at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("grovik_capture_test_" + std::to_string(::getpid()) + ".wav");
  {
    pc::AudioFifo fifo;
    pc::WavCapture capture;
    std::string error;
    ASSERT_TRUE(capture.open(path.string(), error)) << error;
    fifo.set_capture(&capture);
    for (int i = 0; i < 3; ++i) fifo.push(frame(i + 10));
    fifo.drain(nullptr, 3);  // draining takes nothing from the capture
    capture.close();
    // The queue was given a pointer to the capture, which is destroyed before the queue at the end
    // of this block, so it is taken away first.
    fifo.set_capture(nullptr);
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // A 44-byte header and three frames of two bytes each.
  ASSERT_EQ(bytes.size(), 44u + 6u);
  // WAV numbers are stored with the lowest byte first.
  auto u32 = [&](std::size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
  };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 50 - 8 = 42.
  EXPECT_EQ(u32(4), 36u + 6u);
  EXPECT_EQ(u32(24), 10000u);
  EXPECT_EQ(bytes[22], 2);  // channels
  EXPECT_EQ(bytes[34], 8);  // bits
  EXPECT_EQ(u32(40), 6u);
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 44, bytes.end())),
            (std::vector<uint8_t>{10, 245, 11, 244, 12, 243}));
  std::filesystem::remove(path);
}

TEST(WavCapture, AnUncreatableFileIsRefusedWithAReason) {
  pc::WavCapture capture;
  std::string error;
  EXPECT_FALSE(capture.open("/nonexistent-dir/x.wav", error));
  // The message has to name the path, so that the user can tell which file was refused.
  EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
  capture.write({1, 2});  // harmless on a closed capture
  EXPECT_EQ(capture.frames(), 0u);
}
