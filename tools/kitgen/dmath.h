// Arithmetic that gives the same bits on every machine: only +, -, *, / and floor, which IEEE
// rounds exactly, so the kit does not depend on the C library's sin and exp.
#pragma once

#include <cstdint>

namespace kitgen {

inline constexpr double kPi = 3.14159265358979323846;

double dsin(double x);
double dcos(double x);
double dexp(double x);
// 10^(db / 20)
double db_gain(double db);

// White noise from a 32-bit xorshift: a fixed seed gives a fixed sequence.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  uint32_t next_u32();
  double next();  // uniform in [-1, 1)

 private:
  uint32_t state_;
};

}  // namespace kitgen
