#include "jack_period.h"

#include <algorithm>
#include <cmath>

namespace pc {

void JackPeriod::run(uint32_t n, float* left, float* right, PeriodSink& sink) {
  const uint64_t start = frame_.load(std::memory_order_relaxed);
  std::size_t have = jack_ringbuffer_read_space(audio_) / FRAME_BYTES;
  // Frames owed from periods the ring fell short in are skipped when they come: the stream
  // keeps the server's time, and its events with it.
  const std::size_t skip = std::min<std::size_t>(have, owed_);
  jack_ringbuffer_read_advance(audio_, skip * FRAME_BYTES);
  owed_ -= skip;
  have -= skip;
  const auto take = static_cast<uint32_t>(std::min<std::size_t>(have, n));
  // Read in place from the ring's one or two pieces; frames are written whole into a ring of a
  // power of two bytes, so none is split across its end.
  jack_ringbuffer_data_t piece[2];
  jack_ringbuffer_get_read_vector(audio_, piece);
  uint32_t done = 0;
  for (const jack_ringbuffer_data_t& p : piece) {
    const auto* f = reinterpret_cast<const float*>(p.buf);
    const std::size_t in_piece = p.len / FRAME_BYTES;
    for (std::size_t i = 0; i < in_piece && done < take; ++i, ++done) {
      left[done] = f[2 * i];
      right[done] = f[2 * i + 1];
    }
  }
  jack_ringbuffer_read_advance(audio_, static_cast<std::size_t>(take) * FRAME_BYTES);
  std::fill(left + take, left + n, 0.0f);
  std::fill(right + take, right + n, 0.0f);
  // Until the ring first fills a period the stream counts only the frames it had: it begins
  // there. From then on every period counts whole.
  uint32_t span = n;
  if (!flowing_) {
    flowing_ = take == n;
    span = take;
  } else if (take < n) {
    owed_ += n - take;
    short_.fetch_add(1, std::memory_order_relaxed);
  }
  if (span == 0) return;

  // Every event due before the stream's next frame, at its own offset; one late (the program
  // thread fell behind) goes out at once.
  const uint64_t end = start + span;
  JackEvent e;
  while (jack_ringbuffer_peek(events_, reinterpret_cast<char*>(&e), sizeof e) == sizeof e &&
         e.frame < end) {
    jack_ringbuffer_read_advance(events_, sizeof e);
    apply(e, e.frame > start ? static_cast<uint32_t>(e.frame - start) : 0, sink);
  }
  frame_.store(end, std::memory_order_release);
}

void JackPeriod::apply(const JackEvent& e, uint32_t offset, PeriodSink& sink) {
  switch (e.kind) {
    case JackEventKind::Midi:
      sink.midi(offset, e.data, std::min<std::size_t>(e.size, sizeof e.data));
      break;
    case JackEventKind::Roll:
      have_slice_ = false;
      rolling_.store(true, std::memory_order_release);
      sink.transport(true);
      break;
    case JackEventKind::Halt:
      rolling_.store(false, std::memory_order_release);
      sink.transport(false);
      break;
    case JackEventKind::Slice:
      slice_ = e;
      have_slice_ = true;
      break;
  }
}

void JackPeriod::tie_transport(uint64_t transport_frame) {
  tied_ = true;
  transport_to_stream_ = static_cast<int64_t>(frame_.load(std::memory_order_relaxed)) -
                         static_cast<int64_t>(transport_frame);
}

bool JackPeriod::position(JackBbt& out, uint64_t transport_frame) const {
  if (!have_slice_ || slice_.per_beat == 0 || slice_.frames <= 0) return false;
  const double per_beat = slice_.per_beat;
  const auto at = tied_ ? static_cast<int64_t>(transport_frame) + transport_to_stream_
                        : static_cast<int64_t>(frame_.load(std::memory_order_relaxed));
  const double into = std::max(0.0, static_cast<double>(at - static_cast<int64_t>(slice_.frame)));
  // Ticks into the bar: the slice's place, and how far the stream is into it.
  const double beat_ticks = JackBbt::TICKS_PER_BEAT / per_beat;
  double ticks = ((slice_.beat - 1) * per_beat + slice_.in_beat) * beat_ticks +
                 std::min(into / slice_.frames, 1.0) * beat_ticks;
  int32_t bar = static_cast<int32_t>(slice_.bar);
  const double bar_ticks = JackBbt::TICKS_PER_BEAT * JackBbt::BEATS_PER_BAR;
  if (ticks >= bar_ticks) {
    ticks -= bar_ticks;
    ++bar;
  }
  const auto whole = static_cast<int64_t>(std::floor(ticks));
  out.bar = bar;
  out.beat = static_cast<int32_t>(whole / static_cast<int64_t>(JackBbt::TICKS_PER_BEAT)) + 1;
  out.tick = static_cast<int32_t>(whole % static_cast<int64_t>(JackBbt::TICKS_PER_BEAT));
  out.bar_start_tick = (bar - 1) * bar_ticks;
  out.bpm = slice_.bpm;
  return true;
}

}  // namespace pc
