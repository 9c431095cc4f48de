#include "exact_tempo.h"

uint64_t exact_tempo_frame(int tempo, uint64_t twelfths, uint64_t rate_hz) {
  // A twelfth of a beat is 5 / tempo seconds.
  const auto t = static_cast<uint64_t>(tempo < 1 ? 1 : tempo);
  return (twelfths * 5 * rate_hz * 2 + t) / (2 * t);
}

void ExactTempo::dsq_event(const DSQ_EVENT& e) {
  DSQ_EVENT moved = e;
  if (e.kind == DSQ_EV_SLICE) {
    // 2, 3 or 4 slices a beat: 6, 4 or 3 twelfths each.
    const int per_beat = e.dslice >= 4 ? e.dslice / 4 : 1;
    const uint64_t units = per_beat <= 12 ? static_cast<uint64_t>(12 / per_beat) : 1;
    prog_start_ = e.frame;
    exact_start_ = exact_tempo_frame(tempo_, units_, 10000);
    units_ += units;
    prog_next_ = e.frame + e.frames;
    exact_next_ = exact_tempo_frame(tempo_, units_, 10000);
    moved.frame = exact_start_;
    const uint64_t frames = exact_next_ - exact_start_;
    moved.frames = static_cast<uint16_t>(frames > UINT16_MAX ? UINT16_MAX : frames);
  } else if (e.frame == prog_start_) {
    moved.frame = exact_start_;  // a voice of the slice
  } else if (e.frame == prog_next_) {
    moved.frame = exact_next_;  // a pass, a line or the end, before the next slice
  }
  next_.dsq_event(moved);
}
