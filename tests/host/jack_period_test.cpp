// The JACK process callback's work driven by periods of the test's own, no server: the audio
// ring's frames in order, a period the ring falls short in, every event at its frame, and the
// timebase's bar, beat and tick from the slices.
#include "jack_period.h"

#include <gtest/gtest.h>
#include <jack/ringbuffer.h>

#include <vector>

namespace {

class Sink final : public pc::PeriodSink {
 public:
  void midi(uint32_t offset, const uint8_t* data, std::size_t size) override {
    got.push_back({base + offset, data[0]});
    EXPECT_LE(size, 3u);
  }
  void transport(bool roll) override { rolls.push_back(roll); }
  struct At {
    uint64_t frame;
    uint8_t status;
  };
  uint64_t base = 0;
  std::vector<At> got;
  std::vector<bool> rolls;
};

struct Rings {
  // A small audio ring, so that the frames wrap round its end.
  jack_ringbuffer_t* audio = jack_ringbuffer_create(64 * pc::JackPeriod::FRAME_BYTES);
  jack_ringbuffer_t* events = jack_ringbuffer_create(64 * sizeof(pc::JackEvent));
  ~Rings() {
    jack_ringbuffer_free(audio);
    jack_ringbuffer_free(events);
  }
  void frames(float from, int n) {
    for (int i = 0; i < n; ++i) {
      const float f[2] = {from + static_cast<float>(i), -(from + static_cast<float>(i))};
      ASSERT_EQ(jack_ringbuffer_write(audio, reinterpret_cast<const char*>(f), sizeof f), sizeof f);
    }
  }
  void event(uint64_t frame, pc::JackEventKind kind, uint8_t status = 0) {
    pc::JackEvent e;
    e.frame = frame;
    e.kind = kind;
    e.size = 1;
    e.data[0] = status;
    jack_ringbuffer_write(events, reinterpret_cast<const char*>(&e), sizeof e);
  }
};

TEST(JackPeriod, FramesInOrderAShortPeriodSilentAndItsFramesSkippedWhenTheyCome) {
  Rings r;
  pc::JackPeriod p(r.audio, r.events);
  Sink sink;
  float left[16], right[16];
  // Nothing yet: the stream has not begun.
  p.run(16, left, right, sink);
  EXPECT_EQ(p.frame(), 0u);
  float next = 0;
  for (int round = 0; round < 10; ++round) {  // 160 frames through a ring of 63
    r.frames(next, 16);
    p.run(16, left, right, sink);
    for (int i = 0; i < 16; ++i) {
      ASSERT_EQ(left[i], next + static_cast<float>(i));
      ASSERT_EQ(right[i], -left[i]);
    }
    next += 16;
  }
  EXPECT_EQ(p.frame(), 160u);
  // Ten frames of sixteen: the rest is silence, and the six owed are skipped when they come.
  r.frames(next, 10);
  p.run(16, left, right, sink);
  EXPECT_EQ(left[9], next + 9);
  EXPECT_EQ(left[10], 0.0f);
  EXPECT_EQ(p.short_periods(), 1u);
  EXPECT_EQ(p.frame(), 176u);
  r.frames(next + 10, 22);
  p.run(16, left, right, sink);
  EXPECT_EQ(left[0], next + 16);  // the stream's frame 176 where it belongs
  EXPECT_EQ(p.frame(), 192u);
}

TEST(JackPeriod, EveryEventAtItsOffsetALateOneAtOnceAFutureOneWaits) {
  Rings r;
  pc::JackPeriod p(r.audio, r.events);
  Sink sink;
  float left[32], right[32];
  r.frames(0, 32);
  p.run(32, left, right, sink);                // frames 0 to 31
  r.event(10, pc::JackEventKind::Midi, 0xF8);  // late
  r.event(32, pc::JackEventKind::Roll);
  r.event(33, pc::JackEventKind::Midi, 0xFA);
  r.event(63, pc::JackEventKind::Midi, 0xF8);
  r.event(64, pc::JackEventKind::Midi, 0xFC);  // next period's
  r.frames(32, 32);
  sink.base = p.frame();
  p.run(32, left, right, sink);
  ASSERT_EQ(sink.got.size(), 3u);
  EXPECT_EQ(sink.got[0].frame, 32u);
  EXPECT_EQ(sink.got[1].frame, 33u);
  EXPECT_EQ(sink.got[2].frame, 63u);
  EXPECT_EQ(sink.rolls, std::vector<bool>{true});
  EXPECT_TRUE(p.rolling());
  r.event(70, pc::JackEventKind::Halt);
  r.frames(64, 32);
  sink.base = p.frame();
  p.run(32, left, right, sink);
  ASSERT_EQ(sink.got.size(), 4u);
  EXPECT_EQ(sink.got[3].frame, 64u);
  EXPECT_EQ(sink.got[3].status, 0xFC);
  EXPECT_FALSE(p.rolling());
}

TEST(JackPeriod, BarBeatAndTickFromTheSliceTheStreamIsIn) {
  Rings r;
  pc::JackPeriod p(r.audio, r.events);
  Sink sink;
  float left[48], right[48];
  pc::JackBbt b;
  r.frames(0, 48);
  p.run(48, left, right, sink);
  EXPECT_FALSE(p.position(b, 0));  // no slice yet
  // Bar 3, beat 2, the third slice of three, 30 frames long at 100 beats a minute.
  pc::JackEvent e;
  e.kind = pc::JackEventKind::Slice;
  e.frame = 60;
  e.bar = 3;
  e.beat = 2;
  e.in_beat = 2;
  e.per_beat = 3;
  e.frames = 30;
  e.bpm = 100;
  jack_ringbuffer_write(r.events, reinterpret_cast<const char*>(&e), sizeof e);
  r.frames(48, 48);
  p.run(48, left, right, sink);  // the stream at 96
  p.tie_transport(1000);         // the transport at 1000 when the stream is at 96
  struct Case {
    uint64_t transport;
    int32_t bar, beat, tick;
  };
  // clang-format off
  const Case cases[] = {
    {964,  3, 2, 1280},  // the slice's start: two thirds into beat 2
    {979,  3, 2, 1600},  // half way through it
    {994,  3, 3, 0},     // its end is the next beat
  };
  // clang-format on
  for (const Case& c : cases) {
    ASSERT_TRUE(p.position(b, c.transport));
    EXPECT_EQ(b.bar, c.bar) << c.transport;
    EXPECT_EQ(b.beat, c.beat) << c.transport;
    EXPECT_EQ(b.tick, c.tick) << c.transport;
    EXPECT_EQ(b.bpm, 100);
    EXPECT_EQ(b.bar_start_tick, (c.bar - 1) * 4 * 1920.0);
  }
  // The last slice of a bar ends at the next bar's first tick.
  e.beat = 4;
  jack_ringbuffer_write(r.events, reinterpret_cast<const char*>(&e), sizeof e);
  r.frames(96, 48);
  p.run(48, left, right, sink);
  ASSERT_TRUE(p.position(b, 994));
  EXPECT_EQ(b.bar, 4);
  EXPECT_EQ(b.beat, 1);
  EXPECT_EQ(b.tick, 0);
}

}  // namespace
