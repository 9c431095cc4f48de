// Building blocks of the kit's sounds, all at the mixer's own rate of 10 000 samples per second:
// every tonal part is a sum of sines below the Nyquist limit, so nothing aliases.
#pragma once

#include <cstdint>
#include <vector>

#include "dmath.h"

namespace kitgen {

inline constexpr int kRate = 10000;
// Highest partial an oscillator makes; keeps clear of the 5 kHz limit.
inline constexpr double kTopHz = 4700.0;

inline double secs(int i) {
  return static_cast<double>(i) / kRate;
}
// Amplitude falling by e every tau seconds.
inline double decay(double t, double tau) {
  return dexp(-t / tau);
}

// Second-order filter section (the usual bilinear designs).
class Biquad {
 public:
  static Biquad lowpass(double hz, double q);
  static Biquad highpass(double hz, double q);
  static Biquad bandpass(double hz, double q);  // 0 dB at the centre
  double operator()(double x);

 private:
  Biquad(double b0, double b1, double b2, double a0, double a1, double a2);
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Oscillator with its phase kept in cycles; the frequency may change from sample to sample.
class Osc {
 public:
  explicit Osc(double phase = 0.0) : phase_(phase) {}
  double sine(double hz);
  // Band-limited square: its odd harmonics up to kTopHz.
  double square(double hz);

 private:
  double advance(double hz);
  double phase_;
};

// Makes the recording out of a synthesized signal: a fade over the last eighth so the sound ends
// in silence, the mean taken out where the sound is loud (not in the quiet tail), the peak set
// to `peak` of 127, and the samples rounded to unsigned 8 bits around 128.
std::vector<uint8_t> finish(std::vector<double> x, double peak = 120.0);

}  // namespace kitgen
