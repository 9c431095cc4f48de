/*
 * Carries the card's frames from the FIFO to the ports' ring and times the player's events to
 * match. The PlayLink calls turn a run's start, slices, notes and end into entries of pending_,
 * kept sorted by card frame. feed() tops the ring up through the resampler, logs what it took in
 * recent_, then has release() send the entries whose frames have been taken. taken_ counts card
 * frames, while drained_ counts the filler silence too; stream_frame() uses the log to get from
 * the first count to the second, scaled to the ports' rate.
 */
#include "jack_feed.h"

#include <algorithm>
#include <cmath>

#include "audio_fifo.h"

namespace pc {

namespace {

// clang-format off
constexpr uint8_t NOTE_ON_MSG  = 0x90;
constexpr uint8_t NOTE_OFF_MSG = 0x80;
constexpr uint8_t CLOCK_MSG    = 0xF8;
constexpr uint8_t START_MSG    = 0xFA;
constexpr uint8_t CONTINUE_MSG = 0xFB;
constexpr uint8_t STOP_MSG     = 0xFC;
constexpr uint8_t SPP_MSG      = 0xF2;
// clang-format on

// Frames taken from the FIFO at once: 100 ms, more than any ring's target needs in one go.
constexpr std::size_t MOST_IN = 1000;

}  // namespace

soxr_t make_port_resampler(unsigned rate_hz, unsigned channels, soxr_error_t& error) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_LQ | SOXR_LINEAR_PHASE, 0);
  soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  rt.log2_min_dft_size = 6;
  rt.log2_large_dft_size = 8;
  return soxr_create(JackFeed::IN_RATE_HZ, rate_hz, channels, &error, &io, &q, &rt);
}

JackFeed::JackFeed(unsigned rate_hz, uint32_t period, jack_ringbuffer_t* audio,
                   jack_ringbuffer_t* events, bool transport)
    : rate_(rate_hz == 0 ? IN_RATE_HZ : rate_hz),
      ratio_(static_cast<double>(rate_) / IN_RATE_HZ),
      audio_(audio),
      events_(events),
      transport_(transport),
      in_buf_(MOST_IN * 2),
      out_buf_(static_cast<std::size_t>(std::ceil(MOST_IN * ratio_)) * 2 + 64) {
  set_period(period);
  soxr_ = make_port_resampler(rate_, 2, soxr_error_);
}

JackFeed::~JackFeed() {
  if (soxr_) soxr_delete(soxr_);
}

// `why` is set on success too, so it means something only when the result is false.
bool JackFeed::ok(const char*& why) const {
  why = soxr_error_ ? soxr_error_ : "no resampler";
  return soxr_ != nullptr;
}

// At 48,000 Hz three periods of 256 are 768 frames, above the 15 ms floor of 720. With periods of
// 128 the floor wins, and one widening makes it 848.
void JackFeed::set_period(uint32_t period) {
  period_ = period;
  target_ = std::max<uint32_t>((3 + wider_) * period, rate_ * 3 / 200 + wider_ * period);
}

void JackFeed::widen() {
  constexpr uint32_t MOST_WIDER = 8;
  wider_ = std::min(wider_ + 1, MOST_WIDER);
  set_period(period_);
}

// Frames still queued in the FIFO count too, so this is the number the card's next frame will
// have.
double JackFeed::pushed() const {
  return static_cast<double>(taken_ + (fifo_ ? fifo_->size() : 0));
}

void JackFeed::feed() {
  if (watch_) watch_->poll();
  if (fifo_ && soxr_) {
    AudioFrame frames[MOST_IN];
    // A few rounds: the resampler holds some of its output back at first.
    for (int round = 0; round < 4; ++round) {
      const std::size_t have = jack_ringbuffer_read_space(audio_) / JackPeriod::FRAME_BYTES;
      if (have >= target_) break;
      // The shortfall is in port frames, hence the division: 480 missing at a ratio of 4.8 ask for
      // 100 card frames.
      const auto want = static_cast<std::size_t>(std::ceil((target_ - have) / ratio_));
      const std::size_t n = std::clamp<std::size_t>(want, 1, MOST_IN);
      // The FIFO hands its own frames first and silence (with the PC speaker) for the rest:
      // the ports' stream never stops, so its frames keep the time they were played at.
      const std::size_t real = std::min(fifo_->size(), n);
      fifo_->drain(frames, n);
      // Logged before the counters move: the entry needs both counts as they stood ahead of this
      // take.
      recent_[recent_next_] = Taken{taken_, real, drained_};
      recent_next_ = (recent_next_ + 1) % recent_.size();
      taken_ += real;
      drained_ += n;
      for (std::size_t i = 0; i < n; ++i) {
        in_buf_[2 * i] = (frames[i].left - 128) / 128.0f;
        in_buf_[2 * i + 1] = (frames[i].right - 128) / 128.0f;
      }
      resample(in_buf_.data(), n);
    }
  }
  release();
}

void JackFeed::resample(const float* in, std::size_t n) {
  const std::size_t cap = out_buf_.size() / 2;
  while (true) {
    std::size_t used = 0, made = 0;
    if (soxr_process(soxr_, in, n, &used, out_buf_.data(), cap, &made) != nullptr) return;
    const std::size_t room = jack_ringbuffer_write_space(audio_) / JackPeriod::FRAME_BYTES;
    jack_ringbuffer_write(audio_, reinterpret_cast<const char*>(out_buf_.data()),
                          std::min(made, room) * JackPeriod::FRAME_BYTES);
    in += used * 2;
    n -= used;
    // A filled output buffer may mean that the resampler holds more, so used-up input alone does
    // not end the loop.
    if (n == 0 && made < cap) return;
  }
}

double JackFeed::stream_frame(double push) const {
  const double whole = std::floor(push);
  const double frac = push - whole;
  const auto k = static_cast<uint64_t>(whole < 0 ? 0 : whole);
  // With first 500, real 40 and drained 700, push 510.5 lies 10.5 frames into the take: 710.5
  // frames of resampler input, or port frame 3,410.4 at a ratio of 4.8.
  for (const Taken& t : recent_) {
    if (t.real > 0 && k >= t.first && k < t.first + t.real) {
      return (static_cast<double>(t.drained + (k - t.first)) + frac) * ratio_;
    }
  }
  // Long gone, or not yet taken: now.
  return static_cast<double>(drained_) * ratio_;
}

void JackFeed::add(double at, uint8_t order, const JackEvent& e, double on_at) {
  const Pending p{at, order, on_at, e};
  // upper_bound puts a new entry behind those equal in time and order, so the Roll that run_begins
  // adds stays behind the MIDI start message.
  const auto later =
      std::upper_bound(pending_.begin(), pending_.end(), p, [](const Pending& a, const Pending& b) {
        return a.at < b.at || (a.at == b.at && a.order < b.order);
      });
  pending_.insert(later, p);
}

void JackFeed::midi(double at, uint8_t order, uint8_t a, uint8_t b, uint8_t c, uint8_t size) {
  JackEvent e;
  e.kind = JackEventKind::Midi;
  e.size = size;
  e.data[0] = a;
  e.data[1] = b;
  e.data[2] = c;
  add(at, order, e);
}

void JackFeed::release() {
  uint64_t last = 0;
  while (!pending_.empty()) {
    Pending& p = pending_.front();
    // A note's end and the stop belong after the frame before them.
    const bool after = p.order == NOTE_OFF || p.order == STOP;
    // Its frame must have been taken: the frame itself, or for an end the frame before it.
    const double anchor = after ? p.at - 1 : std::floor(p.at);
    // The queue is sorted, so the first entry that must wait holds back those behind it. With
    // taken_ at 540 a stop at 540 goes out, its anchor being 539, but a slice at 540 waits for one
    // more frame.
    if (anchor >= static_cast<double>(taken_)) break;
    const double s = after ? stream_frame(anchor) + ratio_ : stream_frame(p.at);
    p.e.frame = std::max<uint64_t>(last, static_cast<uint64_t>(std::llround(std::max(s, 0.0))));
    last = p.e.frame;
    if (jack_ringbuffer_write_space(events_) >= sizeof p.e) {
      jack_ringbuffer_write(events_, reinterpret_cast<const char*>(&p.e), sizeof p.e);
    } else {
      ++dropped_;
    }
    pending_.pop_front();
  }
}

void JackFeed::run_begins(uint16_t song_position) {
  if (in_run_) stop_at(pushed());
  in_run_ = true;
  run_base_ = pushed();
  if (song_position == 0) {
    midi(run_base_, START, START_MSG);
  } else {
    const auto spp = std::min<uint16_t>(song_position, 0x3FFF);
    // The position goes out as two 7-bit halves, low one first: 200 becomes 72 and 1.
    midi(run_base_, SONG_POSITION, SPP_MSG, static_cast<uint8_t>(spp & 0x7F),
         static_cast<uint8_t>(spp >> 7), 3);
    midi(run_base_, START, CONTINUE_MSG);
  }
  if (transport_) {
    JackEvent roll;
    roll.kind = JackEventKind::Roll;
    add(run_base_, START, roll);
  }
}

void JackFeed::slice(const PlaySlice& s) {
  if (!in_run_ || s.frames == 0) return;
  const double at = run_base_ + static_cast<double>(s.frame);
  const unsigned per_beat = std::max<unsigned>(s.per_beat, 1);
  JackEvent e;
  e.kind = JackEventKind::Slice;
  e.bar = s.bar;
  e.beat = s.beat;
  e.in_beat = s.in_beat;
  e.per_beat = static_cast<uint8_t>(per_beat);
  e.frames = s.frames * ratio_;
  // Slices of 1,250 frames, four to a beat, make a beat of 5,000 frames: 120 bpm. The check for 0
  // frames above keeps this from dividing by zero.
  e.bpm = 60.0 * IN_RATE_HZ / (static_cast<double>(s.frames) * per_beat);
  add(at, SLICE, e);
  // 24 clocks a beat, spread evenly over its slices as the mixer times them.
  const unsigned clocks = std::max<unsigned>(1, (CLOCKS_PER_BEAT + per_beat / 2) / per_beat);
  // Four slices a beat give (24 + 2) / 4 = 6 clocks each, about 208.3 frames apart in a slice of
  // 1,250.
  for (unsigned i = 0; i < clocks; ++i) {
    midi(at + static_cast<double>(s.frames) * i / clocks, CLOCK, CLOCK_MSG);
  }
}

void JackFeed::note(uint64_t frame, uint32_t length, uint8_t key, uint8_t velocity) {
  // Velocity 0 is refused because MIDI reads such a note-on as a note-off.
  if (!in_run_ || key > 127 || velocity == 0 || velocity > 127) return;
  const double at = run_base_ + static_cast<double>(frame);
  midi(at, NOTE_ON, NOTE_ON_MSG | CHANNEL, key, velocity, 3);
  JackEvent off;
  off.kind = JackEventKind::Midi;
  off.size = 3;
  off.data[0] = NOTE_OFF_MSG | CHANNEL;
  off.data[1] = key;
  // At least one frame long: at equal times NOTE_OFF sorts ahead of NOTE_ON, and the note would
  // end before it began.
  add(at + std::max<uint32_t>(length, 1), NOTE_OFF, off, at);
}

void JackFeed::run_ends(uint64_t frame) {
  if (in_run_) stop_at(run_base_ + static_cast<double>(frame));
}

void JackFeed::run_stopped() {
  if (in_run_) stop_at(pushed());
}

void JackFeed::stop_at(double at) {
  in_run_ = false;
  // What the card never played sends nothing; a note it began ends with the stop.
  std::deque<Pending> kept;
  // With a stop at 1,000, a note from 900 to 1,200 gets its end moved to 1,000, and a note
  // starting at 1,000 loses both its events. An end already due at exactly 1,000 stays, and the
  // stop added below sorts behind it.
  for (Pending& p : pending_) {
    if (p.order == NOTE_OFF && p.at > at) {
      if (p.on_at >= at) continue;
      p.at = at;
    } else if (p.at >= at && !(p.order == NOTE_OFF && p.at == at)) {
      continue;
    }
    kept.push_back(p);
  }
  pending_.swap(kept);
  std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
    return a.at < b.at || (a.at == b.at && a.order < b.order);
  });
  midi(at, STOP, STOP_MSG);
  if (transport_) {
    JackEvent halt;
    halt.kind = JackEventKind::Halt;
    add(at, STOP, halt);
  }
}

}  // namespace pc
