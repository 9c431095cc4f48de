// The player's stream through the JACK host's two halves, with the card and the server played
// by the test: the kernel's blocks go into the audio FIFO as the card would send them, and
// periods of 256 frames at 48 kHz are run by hand. Every note, clock, start, song position and
// stop is checked against the events of the stream and the sound it made.
#include <gtest/gtest.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <cmath>

#include "audio_fifo.h"
#include "fixture.h"
#include "grvkern.h"
#include "jack_feed.h"
#include "jack_period.h"
#include "midi_notes.h"
#include "player_link.h"
#include "sb_double.h"

using JackLinkTest = KernelTest;

namespace {

constexpr unsigned RATE = 48000;
constexpr uint32_t PERIOD = 256;
constexpr double RATIO = RATE / 10000.0;
constexpr std::size_t CARD_LEAD = 400;  // the card's 40 ms

struct MidiAt {
  uint64_t frame;
  std::vector<uint8_t> bytes;
};

class Recorder final : public DSQ_LISTENER {
 public:
  void dsq_event(const DSQ_EVENT& e) override { events.push_back(e); }
  std::vector<DSQ_EVENT> events;
};

// The server's side: periods run by hand, what they send kept at its stream frame.
class Server final : public pc::PeriodSink {
 public:
  explicit Server(bool transport)
      : audio_(jack_ringbuffer_create(1 << 20)),
        events_(jack_ringbuffer_create(8192 * sizeof(pc::JackEvent))),
        feed(RATE, PERIOD, audio_, events_, transport),
        period(audio_, events_) {
    feed.set_fifo(&fifo);
  }
  ~Server() {
    jack_ringbuffer_free(audio_);
    jack_ringbuffer_free(events_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void midi(uint32_t offset, const uint8_t* data, std::size_t size) override {
    EXPECT_LT(offset, PERIOD);
    midi_out.push_back({base_ + offset, std::vector<uint8_t>(data, data + size)});
  }
  void transport(bool roll) override { rolls.emplace_back(base_, roll); }

  // The program thread's turn, then one period.
  void cycle() {
    feed.feed();
    float l[PERIOD], r[PERIOD];
    base_ = period.frame();
    period.run(PERIOD, l, r, *this);
    const uint64_t took = period.frame() - base_;
    out.insert(out.end(), l, l + took);
  }
  bool quiet() const {
    return !feed.pending() && jack_ringbuffer_read_space(events_) == 0 && fifo.size() == 0;
  }

  jack_ringbuffer_t* audio_;
  jack_ringbuffer_t* events_;
  pc::AudioFifo fifo;
  pc::JackFeed feed;
  pc::JackPeriod period;
  std::vector<MidiAt> midi_out;
  std::vector<std::pair<uint64_t, bool>> rolls;
  std::vector<float> out;  // the left port, from the stream's first frame

 private:
  uint64_t base_ = 0;
};

// Plays the song from `line` through the card and the server; stops it after `stop_after`
// blocks handed to the card (0: never).
void play(Server& s, Recorder& rec, int line, int stop_after = 0) {
  PLAYER_LINK link(s.feed, &rec);
  dsq_listen(&link);
  for (int i = 0; i < 20; ++i) s.cycle();  // the stream flows before the run
  loop = 0;
  dsq_command(DSQ_ACTIVE, static_cast<int16_t>(line));
  int blocks = 0;
  for (int guard = 0; guard < 20000; ++guard) {
    while (s.fifo.size() < CARD_LEAD && sbd.playing >= 0) {
      for (uint8_t b : sbd.blocks[static_cast<std::size_t>(sbd.playing)].bytes) {
        s.fifo.push(pc::AudioFrame{b, b});
      }
      sbd_block_end();
      if (++blocks == stop_after) dsq_command(DSQ_INACTIVE, 0);
    }
    s.cycle();
    if (dsq_state == DSQ_INACTIVE && sbd.playing < 0 && s.quiet() && !s.feed.in_run()) break;
  }
  for (int i = 0; i < 40; ++i) s.cycle();
  dsq_listen(nullptr);
}

// The stream frame where the run's first frame left: the first bass hit's step (the small kit
// holds one value over each instrument's length) reaches half its height half a card's frame
// before it, between the frame before and the frame itself.
double origin(const Server& s) {
  std::size_t j = 0;
  // Past the filter's ripple before the step, then on its plateau.
  while (j + 30 < s.out.size() && std::fabs(s.out[j]) < 0.05f) ++j;
  if (j < 30 || j + 30 >= s.out.size()) return -1;
  const float half = std::fabs(s.out[j + 30]) / 2;
  for (std::size_t i = j - 10; i < j + 30; ++i) {
    if (std::fabs(s.out[i]) >= half) {
      const double a = std::fabs(s.out[i - 1]), b = std::fabs(s.out[i]);
      return static_cast<double>(i) - (b - half) / (b - a) + RATIO / 2;
    }
  }
  return -1;
}

std::vector<MidiAt> of(const std::vector<MidiAt>& midi, uint8_t status) {
  std::vector<MidiAt> out;
  std::copy_if(midi.begin(), midi.end(), std::back_inserter(out),
               [status](const MidiAt& m) { return !m.bytes.empty() && m.bytes[0] == status; });
  return out;
}

void set_up_song() {
  // Pattern 1: four slices a beat (1500 frames), pattern 2: three (2000), a line not played.
  set_pattern(1, 4, {{0, 16, KEY_BASS, 127}, {4, 16, KEY_SNARE, 100}, {10, 16, KEY_HH_C, 64}});
  set_pattern(2, 3, {{0, 12, KEY_BASS, 90}, {5, 12, KEY_HH_O, 127}, {9, 12, KEY_SNARE, 30}});
  set_song({{0, 1}, {0, 2}, {7, 2}, {0, 1}, {0, 2}, {0, 1}});
}

}  // namespace

TEST_F(JackLinkTest, NotesClockStartAndStopLeaveAtTheFramesOfTheStream) {
  set_up_song();
  struct Case {
    int line;           // where the song starts
    uint16_t position;  // its song position: sixteenths before it
    int beats;          // beats played
  };
  // From the first line: a Start; from the fifth (three lines play before it): a Continue.
  for (const Case c : {Case{0, 0, 5 * 4}, Case{4, 48, 2 * 4}}) {
    SCOPED_TRACE(c.line);
    sbd_reset();
    Server s(false);
    Recorder rec;
    play(s, rec, c.line);
    const double o = origin(s);
    ASSERT_GT(o, 0);
    auto at = [&](uint64_t f) { return o + static_cast<double>(f) * RATIO; };

    std::vector<DSQ_EVENT> slices, voices;
    uint64_t end = 0;
    for (const DSQ_EVENT& e : rec.events) {
      if (e.kind == DSQ_EV_SLICE) slices.push_back(e);
      if (e.kind == DSQ_EV_VOICE) voices.push_back(e);
      if (e.kind == DSQ_EV_END) end = e.frame;
    }
    ASSERT_GT(end, 0u);

    // The run's start: a Start, or the song position and a Continue, at its first frame.
    const auto starts = of(s.midi_out, 0xFA), continues = of(s.midi_out, 0xFB),
               positions = of(s.midi_out, 0xF2);
    if (c.position == 0) {
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_EQ(s.midi_out[0].bytes[0], 0xFA);
      EXPECT_TRUE(continues.empty() && positions.empty());
      EXPECT_NEAR(static_cast<double>(starts[0].frame), at(0), 1.0);
    } else {
      ASSERT_EQ(continues.size(), 1u);
      ASSERT_EQ(positions.size(), 1u);
      EXPECT_TRUE(starts.empty());
      EXPECT_EQ(positions[0].bytes,
                (std::vector<uint8_t>{0xF2, static_cast<uint8_t>(c.position & 0x7F), 0}));
      EXPECT_NEAR(static_cast<double>(continues[0].frame), at(0), 1.0);
      // The song position first, then the Continue, then the rest.
      ASSERT_GE(s.midi_out.size(), 2u);
      EXPECT_EQ(s.midi_out[0].bytes[0], 0xF2);
      EXPECT_EQ(s.midi_out[1].bytes[0], 0xFB);
    }

    // 24 clocks a beat, each slice's share spread over it.
    const auto clocks = of(s.midi_out, 0xF8);
    ASSERT_EQ(clocks.size(), static_cast<std::size_t>(24 * c.beats));
    std::size_t k = 0;
    for (const DSQ_EVENT& e : slices) {
      const int per_slice = 24 / (e.dslice / 4);
      for (int i = 0; i < per_slice; ++i, ++k) {
        EXPECT_NEAR(static_cast<double>(clocks[k].frame),
                    at(e.frame) + e.frames * RATIO * i / per_slice, 1.0)
            << "clock " << k;
      }
    }

    // A note for every voice the stream started, with the export's key and velocity.
    const auto on = of(s.midi_out, 0x99), off = of(s.midi_out, 0x89);
    ASSERT_EQ(on.size(), voices.size());
    ASSERT_EQ(off.size(), voices.size());
    for (std::size_t i = 0; i < voices.size(); ++i) {
      const DSQ_EVENT& v = voices[i];
      EXPECT_EQ(on[i].bytes[1], midi_note_key(v.key, MidiKeys::sound));
      EXPECT_EQ(on[i].bytes[2], midi_note_velocity(v.hit_volume, MidiVelocity::root));
      EXPECT_NEAR(static_cast<double>(on[i].frame), at(v.frame), 1.0) << "note " << i;
      // Its off when its slice ends.
      const auto slice = std::find_if(slices.begin(), slices.end(),
                                      [&](const DSQ_EVENT& e) { return e.frame == v.frame; });
      ASSERT_NE(slice, slices.end());
      EXPECT_EQ(off[i].bytes[1], on[i].bytes[1]);
      EXPECT_NEAR(static_cast<double>(off[i].frame), at(v.frame + slice->frames), 1.0);
    }

    // Stop as the last slice ends, after every note has ended.
    const auto stops = of(s.midi_out, 0xFC);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NEAR(static_cast<double>(stops[0].frame), at(end), 1.0);
    EXPECT_EQ(s.midi_out.back().bytes[0], 0xFC);
    EXPECT_EQ(s.period.short_periods(), 0u);
  }
}

TEST_F(JackLinkTest, AStoppedRunSendsNothingOfWhatTheCardDidNotPlay) {
  set_up_song();
  Server s(true);
  Recorder rec;
  play(s, rec, 0, 6);
  const double o = origin(s);
  ASSERT_GT(o, 0);
  // What the card played: the blocks it was handed before and after the stop.
  uint64_t played = 0;
  for (const SBD_BLOCK& b : sbd.blocks) played += b.bytes.size();
  const auto stops = of(s.midi_out, 0xFC);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NEAR(static_cast<double>(stops[0].frame), o + static_cast<double>(played) * RATIO, 1.0);
  // The stream mixed slices ahead of the card: their notes and clocks are not sent.
  std::size_t voices_played = 0;
  for (const DSQ_EVENT& e : rec.events) {
    if (e.kind == DSQ_EV_VOICE && e.frame < played) ++voices_played;
  }
  EXPECT_EQ(of(s.midi_out, 0x99).size(), voices_played);
  EXPECT_EQ(of(s.midi_out, 0x89).size(), voices_played);
  for (const MidiAt& m : s.midi_out) EXPECT_LE(m.frame, stops[0].frame);
  EXPECT_EQ(of(s.midi_out, 0xF8).size(), static_cast<std::size_t>(played / 1500 * 6));
  // The transport rolled with the start and stopped with the stop.
  ASSERT_EQ(s.rolls.size(), 2u);
  EXPECT_TRUE(s.rolls[0].second);
  EXPECT_FALSE(s.rolls[1].second);
  EXPECT_NEAR(static_cast<double>(s.rolls[1].first), static_cast<double>(stops[0].frame), PERIOD);
}
