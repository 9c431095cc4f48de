// Kit files written by hand from the storage block's documented layout, for the tests that run
// the real commands with a kit of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_kit {

struct KitInst {
  int key;
  std::string name;
  std::vector<uint8_t> samples;  // unsigned 8-bit at 10,000 a second
};

// The marker, one instrument record each (name, NUL, voice file), the end byte.
inline std::vector<uint8_t> make_kit(const std::vector<KitInst>& insts) {
  std::vector<uint8_t> b = {'[', 'K', 'I', 'T', 'D', 'A', 'T', ']', 0};
  for (const KitInst& i : insts) {
    const std::size_t len = i.name.size() + 1 + 26 + 4 + 2 + i.samples.size() + 1;
    b.insert(b.end(), {2, static_cast<uint8_t>(i.key), static_cast<uint8_t>(len & 0xFF),
                       static_cast<uint8_t>(len >> 8)});
    b.insert(b.end(), i.name.begin(), i.name.end());
    b.push_back(0);
    const char title[] = "Creative Voice File\x1A";
    b.insert(b.end(), title, title + 20);
    b.insert(b.end(), {0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11});
    const std::size_t block = i.samples.size() + 2;
    b.insert(b.end(), {1, static_cast<uint8_t>(block & 0xFF), static_cast<uint8_t>(block >> 8),
                       static_cast<uint8_t>(block >> 16), 156, 0});
    b.insert(b.end(), i.samples.begin(), i.samples.end());
    b.push_back(0);
  }
  b.push_back(0);
  return b;
}

// A square wave of `n` samples, `period` samples a cycle.
inline std::vector<uint8_t> tone(std::size_t n, std::size_t period = 20) {
  std::vector<uint8_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = (i % period) < period / 2 ? 200 : 56;
  return s;
}

}  // namespace test_kit
