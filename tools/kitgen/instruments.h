// The 17 instruments of the built-in kit, in block order (their instrument indices).
#pragma once

#include <cstdint>
#include <vector>

namespace kitgen {

struct Instrument {
  const char* name;
  uint8_t key;      // General MIDI key the instrument answers to
  uint16_t played;  // samples the kernel plays; the recording holds one more
  std::vector<double> (*make)(int n);
};

const std::vector<Instrument>& kit();

// The recording: played + 1 unsigned 8-bit samples at 10 000 per second.
std::vector<uint8_t> recording(const Instrument& inst);

}  // namespace kitgen
