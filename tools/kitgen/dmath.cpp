/*
 * Computes sine, exponential and noise by reducing the argument to a small range and summing a
 * fixed number of series terms.
 */
#include "dmath.h"

#include <cmath>

namespace kitgen {

namespace {
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLn10 = 2.30258509299404568402;
}  // namespace

double dsin(double x) {
  // k is the nearest whole number of turns, leaving r within half a turn of zero. For x = 3, k is
  // 0 and the fold turns r into 0.1416, which has the same sine.
  double k = std::floor(x / (2.0 * kPi) + 0.5);
  double r = x - k * (2.0 * kPi);
  // Fold into [-pi/2, pi/2], where the series converges fast.
  if (r > kPi / 2.0) {
    r = kPi - r;
  } else if (r < -kPi / 2.0) {
    r = -kPi - r;
  }
  double r2 = r * r;
  double term = r;
  double sum = r;
  for (int n = 1; n <= 9; ++n) {
    term *= -r2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double dcos(double x) {
  return dsin(x + kPi / 2.0);
}

double dexp(double x) {
  if (x < -700.0) return 0.0;
  if (x > 700.0) x = 700.0;
  // Splits x into k * ln 2 + r with r at most about 0.35 either way. For x = 1, k is 1, the series
  // gives 1.3591 and ldexp doubles it to 2.7183.
  double k = std::floor(x / kLn2 + 0.5);
  double r = x - k * kLn2;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= 20; ++n) {
    term *= r / static_cast<double>(n);
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

double db_gain(double db) {
  return dexp(db / 20.0 * kLn10);
}

uint32_t Noise::next_u32() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

double Noise::next() {
  // Dividing by 2^31 maps the 32-bit range to 0 up to just below 2, before the shift down by 1.
  return static_cast<double>(next_u32()) / 2147483648.0 - 1.0;
}

}  // namespace kitgen
