/*
 * Turns host key events into BIOS key codes, the scan code in the high byte and the character in
 * the low, and hands them to the program through kbhit and getch. host_key translates an event and
 * pushes the code into a ring of fixed size; read takes it out again, in two calls when the key
 * has no character. kbhit and getch reach the keyboard through the current console, and kbhit also
 * gives the machine an interrupt point each time it is polled.
 */
#include "bios_keyboard.h"

#include "graphics_console.h"

namespace pc {

namespace {

// Set 1 scan codes of the US layout for the printable ASCII characters, 32 to 126.
// clang-format off
constexpr uint8_t ASCII_SCAN[95] = {
  0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
  0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9:;<=>?
  0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
  0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z[\]^_
  0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
  0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z{|}~
};

// Unicode of code page 437's characters 128 to 255.
constexpr char16_t CP437_HIGH[128] = {
  0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
  0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
  0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
  0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
  0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
  0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

constexpr uint16_t pair(int scan, int ch) {
  // pair(0x1C, 13) is 0x1C0D. The character must fit in 8 bits, or it would spill into the scan
  // code.
  return static_cast<uint16_t>(scan << 8 | ch);
}

}  // namespace

std::optional<uint8_t> BiosKeyboard::cp437(char32_t ch) {
  if (ch >= 32 && ch < 127) return static_cast<uint8_t>(ch);
  // Position in the table plus 128 is the code: 0x00E9 is entry 2, so it becomes 130. Control
  // characters and 127 are not in it and give nothing.
  for (int i = 0; i < 128; ++i)
    if (CP437_HIGH[i] == ch) return static_cast<uint8_t>(128 + i);
  return std::nullopt;
}

std::optional<uint16_t> BiosKeyboard::bios_code(const KeyEvent& e) {
  switch (e.key) {
    case HostKey::Char:
      break;
    // clang-format off
    case HostKey::Enter:     return pair(0x1C, 13);
    case HostKey::KpEnter:   return pair(0x1C, 13);  // read as the main Enter
    case HostKey::Escape:    return pair(0x01, 27);
    case HostKey::Backspace: return pair(0x0E, 8);
    // Shift+Tab has character 0, so read delivers it in two parts.
    case HostKey::Tab:       return e.shift ? pair(0x0F, 0) : pair(0x0F, 9);
    case HostKey::Up:        return pair(0x48, 0);
    case HostKey::Down:      return pair(0x50, 0);
    case HostKey::Left:      return pair(0x4B, 0);
    case HostKey::Right:     return pair(0x4D, 0);
    case HostKey::Insert:    return pair(0x52, 0);
    case HostKey::Delete:    return pair(0x53, 0);
    case HostKey::Home:      return pair(0x47, 0);
    case HostKey::End:       return pair(0x4F, 0);
    case HostKey::PgUp:      return pair(0x49, 0);
    case HostKey::PgDn:      return pair(0x51, 0);
    case HostKey::KpPlus:    return pair(0x4E, '+');
    case HostKey::KpMinus:   return pair(0x4A, '-');
    // clang-format on
    default:
      // Counts on F1 to F10 being consecutive in HostKey: F10 gives 0x3B + 9 = 0x44.
      if (e.key >= HostKey::F1 && e.key <= HostKey::F10)
        return pair(0x3B + (static_cast<int>(e.key) - static_cast<int>(HostKey::F1)), 0);
      return std::nullopt;
  }
  char32_t ch = e.ch;
  // A control character may come as itself or as its letter with Ctrl held.
  if (ch >= 1 && ch <= 26) {
    // Character 3 becomes 'c', whose table entry is 0x2E, so the code is 0x2E03, the same as for C
    // with Ctrl held.
    ch += 'a' - 1;
    const uint8_t scan = ASCII_SCAN[ch - 32];
    return pair(scan, static_cast<int>(ch - 'a' + 1));
  }
  if (e.ctrl || e.alt) {
    // Capitals are folded so that Shift makes no difference. With Ctrl or Alt, anything but a
    // letter gives no code, and Alt wins when both are held.
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    if (ch < 'a' || ch > 'z') return std::nullopt;
    const uint8_t scan = ASCII_SCAN[ch - 32];
    // Alt with a letter has no character, only its scan code.
    return e.alt ? pair(scan, 0) : pair(scan, static_cast<int>(ch - 'a' + 1));
  }
  if (ch >= 32 && ch < 127) return pair(ASCII_SCAN[ch - 32], static_cast<int>(ch));
  // Other characters are typed as on the keypad with Alt: no scan code.
  if (auto c = cp437(ch)) return pair(0, *c);
  return std::nullopt;
}

void BiosKeyboard::host_key(const KeyEvent& event) {
  if (auto code = bios_code(event)) push(*code);
}

bool BiosKeyboard::push(uint16_t code) {
  // When the ring is full the new key is dropped and the waiting ones stay.
  if (count_ == CAPACITY) return false;
  ring_[static_cast<std::size_t>((head_ + count_) % CAPACITY)] = code;
  ++count_;
  return true;
}

bool BiosKeyboard::ready() const {
  // A closed keyboard counts as ready, so a getch that is waiting comes to an end and reads
  // Escape.
  return pending_scan_ >= 0 || count_ > 0 || closed_;
}

int BiosKeyboard::read() {
  // The second half of a two-part key goes out before anything from the ring. Up, 0x4800, reads as
  // 0 and then 72.
  if (pending_scan_ >= 0) {
    const int s = pending_scan_;
    pending_scan_ = -1;
    return s;
  }
  // Closing takes effect only once the ring is drained: keys typed before it are still read, then
  // each call gives 27.
  if (count_ == 0) return closed_ ? 27 : -1;
  const uint16_t code = ring_[static_cast<std::size_t>(head_)];
  head_ = (head_ + 1) % CAPACITY;
  --count_;
  const int ch = code & 0xFF;
  if (ch == 0 || ch == 0xE0) {
    pending_scan_ = code >> 8;
    return 0;
  }
  return ch;
}

void BiosKeyboard::flush() {
  // closed_ is left alone, so a closed keyboard still reads as Escape after a flush.
  head_ = count_ = 0;
  pending_scan_ = -1;
}

}  // namespace pc

namespace {

pc::BiosKeyboard* keyboard() {
  pc::Console* c = pc::Console::current();
  return c ? &c->keyboard : nullptr;
}

}  // namespace

int kbhit() {
  pc::Machine* m = pc::Machine::current();
  if (!m) return 0;
  // Comes before the look at the keyboard, so a key that arrives during it is seen by this same
  // call.
  m->interrupt_point();
  pc::BiosKeyboard* k = keyboard();
  if (k && k->ready()) {
    m->poll_answered();
    return 1;
  }
  pc_idle();
  return 0;
}

int getch() {
  // Without a keyboard nothing would ever come: read as Escape.
  if (!keyboard()) return 27;
  // The waiting is done inside kbhit, which idles whenever it finds no key.
  while (!kbhit()) {
  }
  // Looked up again, since the console may no longer be there after the wait.
  pc::BiosKeyboard* k = keyboard();
  return k ? k->read() : 27;
}
