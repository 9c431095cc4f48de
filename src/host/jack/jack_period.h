// The JACK process callback's work, kept apart from the server so that tests can drive it with
// a period of their own: the stereo frames the program thread resampled, and the events it
// placed on the same count of frames (the ports' stream, from the client's first period), taken
// from two single-producer, single-consumer rings sized once. One counter, the stream frames
// played, places every note, clock and transport change and gives the timebase its bar, beat
// and tick. Only arithmetic on memory already there: nothing here allocates, locks or waits.
#pragma once

#include <jack/ringbuffer.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pc {

enum class JackEventKind : uint8_t {
  Midi,   // `size` bytes of `data` on the MIDI port
  Roll,   // the program's playback starts: the transport rolls
  Halt,   // and stops
  Slice,  // a slice begins: where it stands in the song, and its tempo
};

// One event crossing from the program thread, at the stream frame where it leaves the ports.
struct JackEvent {
  uint64_t frame = 0;
  JackEventKind kind = JackEventKind::Midi;
  uint8_t size = 0;
  uint8_t data[3] = {};
  // Slice:
  uint8_t beat = 1;      // 1 to 4
  uint8_t in_beat = 0;   // the slice in its beat
  uint8_t per_beat = 4;  // slices in a beat
  uint32_t bar = 1;
  double frames = 0;  // the slice's length in stream frames
  double bpm = 0;     // the tempo its length gives
};

// What a period writes besides the audio: MIDI at an offset into the period, the transport.
class PeriodSink {
 public:
  virtual void midi(uint32_t offset, const uint8_t* data, std::size_t size) = 0;
  virtual void transport(bool roll) = 0;

 protected:
  PeriodSink() = default;
  PeriodSink(const PeriodSink&) = default;
  PeriodSink& operator=(const PeriodSink&) = default;
  ~PeriodSink() = default;
};

// Bar, beat and tick as the JACK timebase gives them: bars of four quarter-note beats.
struct JackBbt {
  static constexpr double TICKS_PER_BEAT = 1920;
  static constexpr int BEATS_PER_BAR = 4;
  int32_t bar = 1;   // from 1
  int32_t beat = 1;  // 1 to 4
  int32_t tick = 0;  // 0 to TICKS_PER_BEAT - 1
  double bar_start_tick = 0;
  double bpm = 0;
};

class JackPeriod {
 public:
  // Frames in the audio ring are two floats, left and right.
  static constexpr std::size_t FRAME_BYTES = 2 * sizeof(float);

  JackPeriod(jack_ringbuffer_t* audio, jack_ringbuffer_t* events)
      : audio_(audio), events_(events) {}

  // One period of `n` frames into `left` and `right`. Frames the ring does not have in time
  // are silence, and skipped when they come: once begun, the stream moves with the server's
  // periods, and every event leaves at its frame.
  void run(uint32_t n, float* left, float* right, PeriodSink& sink);

  // Stream frames played so far (the next period's first frame).
  uint64_t frame() const { return frame_.load(std::memory_order_acquire); }
  // Periods the ring fell short in (the program thread late: a gap heard).
  uint64_t short_periods() const { return short_.load(std::memory_order_relaxed); }
  // Playback is on: between a Roll and its Halt.
  bool rolling() const { return rolling_.load(std::memory_order_acquire); }
  // The transport stands at `transport_frame` in the period about to run: the two counts are
  // tied, so a position asked for by transport frame is the stream's there.
  void tie_transport(uint64_t transport_frame);
  // Where the stream stands at `transport_frame` (at frame() when the two are not tied yet);
  // false before the first slice of a run.
  bool position(JackBbt& out, uint64_t transport_frame) const;

 private:
  void apply(const JackEvent& e, uint32_t offset, PeriodSink& sink);

  jack_ringbuffer_t* audio_;
  jack_ringbuffer_t* events_;
  std::atomic<uint64_t> frame_{0};
  std::atomic<bool> rolling_{false};
  std::atomic<uint64_t> short_{0};
  bool flowing_ = false;  // the first frame has come
  std::size_t owed_ = 0;  // frames the ring still owes
  bool tied_ = false;
  int64_t transport_to_stream_ = 0;
  bool have_slice_ = false;
  JackEvent slice_{};  // the last slice begun
};

}  // namespace pc
