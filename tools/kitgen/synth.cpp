/*
 * Filters and oscillators that produce a signal one sample per call, and the last step that turns
 * a whole signal into 8-bit samples. Biquad and Osc carry state between calls, so each signal
 * needs its own object and its samples in order. finish works on the complete signal, because
 * fade, mean and peak depend on all of it.
 */
#include "synth.h"

#include <cmath>

namespace kitgen {

// Dividing by a0 here spares operator() a division for each sample.
Biquad::Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
    : b0_(b0 / a0), b1_(b1 / a0), b2_(b2 / a0), a1_(a1 / a0), a2_(a2 / a0) {}

Biquad Biquad::lowpass(double hz, double q) {
  double w = 2.0 * kPi * hz / kRate;
  double c = dcos(w);
  double alpha = dsin(w) / (2.0 * q);
  return Biquad((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::highpass(double hz, double q) {
  double w = 2.0 * kPi * hz / kRate;
  double c = dcos(w);
  double alpha = dsin(w) / (2.0 * q);
  return Biquad((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::bandpass(double hz, double q) {
  double w = 2.0 * kPi * hz / kRate;
  double c = dcos(w);
  double alpha = dsin(w) / (2.0 * q);
  return Biquad(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

double Biquad::operator()(double x) {
  double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
  x2_ = x1_;
  x1_ = x;
  y2_ = y1_;
  y1_ = y;
  return y;
}

// Returns the phase before the step, so the first sample sits at the starting phase. Wrapping to
// below 1 changes no harmonic, since whole cycles drop out.
double Osc::advance(double hz) {
  double p = phase_;
  phase_ += hz / kRate;
  phase_ -= std::floor(phase_);
  return p;
}

double Osc::sine(double hz) {
  return dsin(2.0 * kPi * advance(hz));
}

double Osc::square(double hz) {
  double p = advance(hz);
  double sum = 0.0;
  // hz must be above 0 for the loop to end. At 1000 Hz it adds harmonics 1 and 3, as 5000 exceeds
  // kTopHz.
  for (int k = 1; k * hz < kTopHz; k += 2) sum += dsin(2.0 * kPi * k * p) / k;
  return sum * (4.0 / kPi);
}

std::vector<uint8_t> finish(std::vector<double> x, double peak) {
  const size_t n = x.size();
  std::vector<uint8_t> out(n, 128);
  if (n == 0) return out;

  const size_t fade = n / 8;
  // The factor reaches 0 at the last sample. Below 8 samples fade is 0 and the loop, with its
  // division, is skipped.
  for (size_t i = n - fade; i < n; ++i) {
    double c = dcos(kPi / 2.0 * static_cast<double>(i - (n - fade) + 1) / fade);
    x[i] *= c * c;
  }

  // Loudness envelope over 5 ms, the weight for taking out the mean.
  std::vector<double> w(n, 0.0);
  const size_t half = 25;
  double sum_w = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double s = 0.0;
    size_t lo = i > half ? i - half : 0;
    size_t hi = i + half < n ? i + half : n - 1;
    for (size_t j = lo; j <= hi; ++j) s += std::fabs(x[j]);
    w[i] = s / static_cast<double>(hi - lo + 1);
    sum_w += w[i];
  }
  double mean = 0.0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(n);
  if (sum_w > 0.0) {
    // The weights times k add up to the signal's sum, so subtracting them leaves a mean of zero.
    double k = mean * static_cast<double>(n) / sum_w;
    for (size_t i = 0; i < n; ++i) x[i] -= k * w[i];
  }

  double top = 0.0;
  for (double v : x) top = std::fmax(top, std::fabs(v));
  // A silent signal stays at 128 throughout and avoids a division by zero.
  if (top == 0.0) return out;
  double scale = peak / top;
  for (size_t i = 0; i < n; ++i) {
    double q = std::floor(x[i] * scale + 0.5);
    if (q > 127.0) q = 127.0;
    if (q < -128.0) q = -128.0;
    out[i] = static_cast<uint8_t>(static_cast<int>(q) + 128);
  }
  // Taking out the mean can shift the faded end slightly, so the last sample is set to the
  // midpoint.
  out[n - 1] = 128;
  return out;
}

}  // namespace kitgen
