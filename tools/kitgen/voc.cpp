#include "voc.h"

#include <stdexcept>
#include <string_view>

namespace kitgen {

std::vector<uint8_t> voc_image(const std::vector<uint8_t>& samples) {
  // The block length is a 3-byte field counting the time constant, the packing and the samples.
  const size_t block_len = samples.size() + 2;
  if (block_len > 0xFFFFFF) throw std::runtime_error("recording too long for one VOC block");
  std::vector<uint8_t> v;
  v.reserve(samples.size() + kVocOverhead);
  for (char c : std::string_view("Creative Voice File")) v.push_back(static_cast<uint8_t>(c));
  v.push_back(0x1A);
  const uint16_t version = 0x010A;
  const uint16_t check = static_cast<uint16_t>(~version + 0x1234);  // 0x1129
  for (uint16_t w : {uint16_t{kVocHeaderBytes}, version, check}) {
    v.push_back(static_cast<uint8_t>(w & 0xFF));
    v.push_back(static_cast<uint8_t>(w >> 8));
  }
  v.push_back(1);
  v.push_back(static_cast<uint8_t>(block_len & 0xFF));
  v.push_back(static_cast<uint8_t>((block_len >> 8) & 0xFF));
  v.push_back(static_cast<uint8_t>((block_len >> 16) & 0xFF));
  v.push_back(kTimeConstant10k);
  v.push_back(0);  // packing: unsigned 8-bit
  v.insert(v.end(), samples.begin(), samples.end());
  v.push_back(0);  // terminator block
  return v;
}

}  // namespace kitgen
