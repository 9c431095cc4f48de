// The player's stream at the exact times of the program's nominal tempo: every slice starts
// where 60 / (tempo x slices a beat) seconds a slice put it, to the nearest frame at 10,000 a
// second, instead of after the whole frames the mixer gives each slice. 64 bars of 4/4 at 128
// beats a minute last exactly 120 seconds. The events go on to the next listener with their
// frames so moved.
#pragma once

#include <cstdint>

#include "player.h"

// The frame at `rate_hz`, to the nearest, where `twelfths` twelfths of a beat end at `tempo`.
uint64_t exact_tempo_frame(int tempo, uint64_t twelfths, uint64_t rate_hz);

class ExactTempo final : public DSQ_LISTENER {
 public:
  // `tempo` in beats a minute (1 or more).
  ExactTempo(int tempo, DSQ_LISTENER& next) : tempo_(tempo < 1 ? 1 : tempo), next_(next) {}
  void dsq_event(const DSQ_EVENT& e) override;
  // Where the slices so far end, in twelfths of a beat.
  uint64_t twelfths() const { return units_; }

 private:
  int tempo_;
  DSQ_LISTENER& next_;
  uint64_t units_ = 0;        // twelfths of a beat before the next slice
  uint64_t prog_start_ = 0;   // the slice playing: where the mixer starts it
  uint64_t exact_start_ = 0;  // and where it starts here
  uint64_t prog_next_ = 0;    // the next slice, both ways
  uint64_t exact_next_ = 0;
};
