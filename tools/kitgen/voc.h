// Creative Voice File images as the kernel expects them: the 26-byte header, one block of
// unsigned 8-bit samples at 10 000 per second, the terminator.
#pragma once

#include <cstdint>
#include <vector>

namespace kitgen {

inline constexpr int kVocHeaderBytes = 26;
inline constexpr int kVocSampleStart = 32;  // header, block header, time constant, packing
inline constexpr int kVocOverhead = 33;     // all of the above and the terminator
inline constexpr uint8_t kTimeConstant10k = 156;

std::vector<uint8_t> voc_image(const std::vector<uint8_t>& samples);

}  // namespace kitgen
