// The program thread's half of the JACK host: it moves the card's frames from the audio FIFO
// through a streaming resampler into the ports' ring, no more than keeps that ring at its
// target, and turns what the player's stream says (notes, slices, a run's start and end) into
// events on the ports' count of frames. An event waits here until the card's frame it belongs
// to has been taken from the FIFO: only then is it known where that frame leaves the ports, and
// a slice the card never played (a stopped run) sends nothing.
#pragma once

#include <jack/ringbuffer.h>
#include <soxr.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "jack_period.h"
#include "play_link.h"

namespace pc {

class AudioFifo;

// The ports' resampler: from the card's 10,000 frames a second to `rate_hz`, `channels` float
// channels interleaved, streaming with little delay (the short filter in small blocks), linear
// in phase so that every frame keeps its time. Null, with soxr's reason, when it cannot be made.
soxr_t make_port_resampler(unsigned rate_hz, unsigned channels, soxr_error_t& error);

class JackFeed final : public PlayLink {
 public:
  static constexpr unsigned IN_RATE_HZ = 10'000;
  static constexpr uint8_t CHANNEL = 9;  // MIDI channel 10, the percussion channel
  static constexpr int CLOCKS_PER_BEAT = 24;

  // Frames for the ports at `rate_hz`, a period of `period` frames; `transport`: the run's start
  // and end also roll and stop the JACK transport.
  JackFeed(unsigned rate_hz, uint32_t period, jack_ringbuffer_t* audio, jack_ringbuffer_t* events,
           bool transport);
  ~JackFeed();
  JackFeed(const JackFeed&) = delete;
  JackFeed& operator=(const JackFeed&) = delete;

  // False, with the resampler's reason, when it could not be made.
  bool ok(const char*& why) const;
  // The FIFO the card fills (null: none yet).
  void set_fifo(AudioFifo* fifo) { fifo_ = fifo; }
  // Stream frames the ring is kept at: three periods, at least 15 ms, and a period more for each
  // time the ring ran short (the program thread was late), up to eight more.
  uint32_t target_frames() const { return target_; }
  void set_period(uint32_t period);
  void widen();

  // Tops the ports' ring up from the FIFO and hands on the events of the frames taken.
  void feed();

  // Between a run's start and its end or stop, as the player reported them.
  bool in_run() const { return in_run_; }
  // Events still waiting for their frames.
  bool pending() const { return !pending_.empty(); }
  // Events dropped because the ring was full (a stalled client).
  uint64_t dropped() const { return dropped_; }

  // Where frame `push` of the card (counted over the whole FIFO) leaves the ports, once taken.
  double stream_frame(double push) const;

  // PlayLink.
  void run_begins(uint16_t song_position) override;
  void slice(const PlaySlice& s) override;
  void note(uint64_t frame, uint32_t length, uint8_t key, uint8_t velocity) override;
  void run_ends(uint64_t frame) override;
  void run_stopped() override;
  void watch(PlayWatch* watch) override { watch_ = watch; }
  bool listened() const override { return listened_ && listened_(); }
  void set_listened(std::function<bool()> listened) { listened_ = std::move(listened); }
  PlayWatch* watcher() const { return watch_; }

 private:
  // Events at one frame go out in this order.
  enum Order : uint8_t { NOTE_OFF, STOP, SONG_POSITION, START, SLICE, CLOCK, NOTE_ON };
  struct Pending {
    double at;  // the card's frame, counted over the whole FIFO
    uint8_t order;
    double on_at;  // NOTE_OFF: where its note began
    JackEvent e;
  };
  // A run of frames taken at once: `real` from the card, then silence for the rest.
  struct Taken {
    uint64_t first = 0;  // the card's first frame in it
    uint64_t real = 0;
    uint64_t drained = 0;  // frames drained before it, silence included
  };

  void add(double at, uint8_t order, const JackEvent& e, double on_at = 0);
  void midi(double at, uint8_t order, uint8_t a, uint8_t b = 0, uint8_t c = 0, uint8_t size = 1);
  void stop_at(double at);
  void release();
  double pushed() const;  // the card's frames pushed so far
  void resample(const float* in, std::size_t n);

  unsigned rate_;
  double ratio_;
  uint32_t target_ = 0;
  uint32_t period_ = 0;
  uint32_t wider_ = 0;  // periods added
  jack_ringbuffer_t* audio_;
  jack_ringbuffer_t* events_;
  bool transport_;
  soxr_t soxr_ = nullptr;
  soxr_error_t soxr_error_ = nullptr;
  AudioFifo* fifo_ = nullptr;
  PlayWatch* watch_ = nullptr;
  std::function<bool()> listened_;

  uint64_t taken_ = 0;    // the card's frames taken from the FIFO
  uint64_t drained_ = 0;  // frames drained, silence included: the resampler's input
  std::array<Taken, 64> recent_{};
  std::size_t recent_next_ = 0;
  std::deque<Pending> pending_;
  bool in_run_ = false;
  double run_base_ = 0;  // the card's frame that is the run's frame 0
  uint64_t dropped_ = 0;
  std::vector<float> in_buf_;
  std::vector<float> out_buf_;
};

}  // namespace pc
