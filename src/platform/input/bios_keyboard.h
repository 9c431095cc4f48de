// The BIOS keyboard: host keys become pairs of character code and scan code (set 1, US layout)
// in the BIOS's 15-key buffer; the console input of the C library reads them, giving 0 and then
// the scan code for a key without a character. Typed text arrives in code page 437.
// Once the window is closed an Escape is always waiting, so the program shuts down in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "machine.h"

namespace pc {

class BiosKeyboard {
 public:
  static constexpr int CAPACITY = 15;

  // The BIOS pair of a host key, scan code in the high byte; none for a key the PC lacks.
  static std::optional<uint16_t> bios_code(const KeyEvent& event);
  // Code page 437 for a Unicode character; none when the set has no such character.
  static std::optional<uint8_t> cp437(char32_t ch);

  void host_key(const KeyEvent& event);
  void host_closed() { closed_ = true; }
  // A full buffer drops the key, as the BIOS does.
  bool push(uint16_t code);

  // The console: whether a byte can be read now, and the next byte.
  bool ready() const;
  int read();

  bool closed() const { return closed_; }
  int waiting() const { return count_; }
  void flush();

 private:
  std::array<uint16_t, CAPACITY> ring_{};
  int head_ = 0, count_ = 0;
  int pending_scan_ = -1;  // the second byte of a key without a character
  bool closed_ = false;
};

}  // namespace pc
