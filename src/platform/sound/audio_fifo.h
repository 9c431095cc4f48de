// The audio FIFO between the sound card and the host's speakers: stereo unsigned 8-bit frames at
// 10,000 frames per second. The card fills it at interrupt points on the program's thread and
// keeps only a small lead (about 40 ms) ahead of the speakers; the host drains it, from its audio
// thread or by its clock, under the FIFO's own lock. An empty FIFO while the card is playing is an
// audio gap, and counted. A host on a real clock may let the lead grow after each gap, up to a
// bound, so that a loaded machine plays on. The PC speaker's square wave is mixed in as the host
// drains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "machine.h"
#include "pit8254.h"
#include "sb_dac.h"

namespace pc {

class WavCapture;

class AudioFifo : public AudioOut, public SpeakerOut {
 public:
  static constexpr unsigned DEFAULT_LEAD_MS = 40;
  static constexpr std::size_t CAPACITY_FRAMES = RATE_HZ;  // one second
  // What a gap adds to the lead when the lead may grow.
  static constexpr unsigned LEAD_GROWTH_MS = 20;

  AudioFifo();

  // The lead the card keeps: at most `ms` of frames waiting, 1 to 1000 ms.
  void set_lead_ms(unsigned ms);
  std::size_t lead_frames() const;
  // After each gap the lead grows by LEAD_GROWTH_MS, to at most `max_ms` (1 to 1000 ms; never
  // below the lead itself); 0, the default, keeps the lead as it is set.
  void set_lead_growth(unsigned max_ms);
  // The speakers take `frames` at once (an audio device's buffer, at most a second): the card
  // keeps its lead beyond them, so the program still has the whole lead to answer once they
  // are taken. 0, the default, for speakers that take frames one by one.
  void set_speaker_chunk(std::size_t frames);

  // The card's side (program thread).
  std::size_t room() override;
  void push(AudioFrame frame) override;
  void set_playing(bool playing) override;
  // Every frame pushed is also written to `capture` (null: none).
  void set_capture(WavCapture* capture) { capture_ = capture; }

  // The host's side: `frames` frames into `out`; missing frames are silence.
  void drain(AudioFrame* out, std::size_t frames);
  // Without an audio device the speakers still take their frames in time: drains what the
  // clock says has been heard since the first call.
  void drain_until(Nanos now);

  // The PC speaker: a square wave of `hz` (0 = off), mixed into what is drained.
  void set_tone(unsigned hz) override;

  std::size_t size() const;
  uint64_t gaps() const;
  bool playing() const;

 private:
  mutable std::mutex lock_;
  std::vector<AudioFrame> ring_;
  std::size_t head_ = 0, count_ = 0;
  std::size_t lead_ = RATE_HZ * DEFAULT_LEAD_MS / 1000;
  std::size_t max_lead_ = 0;  // the lead's bound when it grows after gaps; 0: it does not
  std::size_t chunk_ = 0;     // what the speakers take at once
  bool playing_ = false;
  bool in_gap_ = false;
  uint64_t gaps_ = 0;
  unsigned tone_hz_ = 0;
  uint32_t tone_phase_ = 0;  // in RATE_HZ * 2 steps per cycle
  bool clock_started_ = false;
  Nanos clock_start_ = 0;
  uint64_t clock_drained_ = 0;
  WavCapture* capture_ = nullptr;
};

}  // namespace pc
