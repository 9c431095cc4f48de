#include "browser_input.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "script.h"

namespace pc {

namespace {

struct Named {
  const char* name;
  HostKey key;
};

// clang-format off
constexpr Named KEYS[] = {
  {"Enter", HostKey::Enter},       {"Escape", HostKey::Escape},   {"Backspace", HostKey::Backspace},
  {"Tab", HostKey::Tab},           {"ArrowUp", HostKey::Up},      {"ArrowDown", HostKey::Down},
  {"ArrowLeft", HostKey::Left},    {"ArrowRight", HostKey::Right}, {"Insert", HostKey::Insert},
  {"Delete", HostKey::Delete},     {"Home", HostKey::Home},       {"End", HostKey::End},
  {"PageUp", HostKey::PgUp},       {"PageDown", HostKey::PgDn},   {"F1", HostKey::F1},
  {"F2", HostKey::F2},             {"F3", HostKey::F3},           {"F4", HostKey::F4},
  {"F5", HostKey::F5},             {"F6", HostKey::F6},           {"F7", HostKey::F7},
  {"F8", HostKey::F8},             {"F9", HostKey::F9},           {"F10", HostKey::F10},
};
// The keypad's keys by where they are, whatever they type.
constexpr Named PAD[] = {
  {"NumpadEnter", HostKey::KpEnter}, {"NumpadAdd", HostKey::KpPlus},
  {"NumpadSubtract", HostKey::KpMinus},
};
// clang-format on

}  // namespace

bool browser_key(const std::string& key, const std::string& code, bool shift, bool ctrl, bool alt,
                 KeyEvent& out) {
  KeyEvent k;
  k.shift = shift;
  k.ctrl = ctrl;
  k.alt = alt;
  for (const Named& n : PAD)
    if (code == n.name) {
      k.key = n.key;
      out = k;
      return true;
    }
  for (const Named& n : KEYS)
    if (key == n.name) {
      k.key = n.key;
      out = k;
      return true;
    }
  // Ctrl or Alt with a letter: the letter by its place, as the SDL host sends it. Both held is
  // AltGr on many layouts, which types a character of its own.
  if ((ctrl || alt) && !(ctrl && alt) && code.size() == 4 && code.compare(0, 3, "Key") == 0 &&
      code[3] >= 'A' && code[3] <= 'Z') {
    k.ch = static_cast<char32_t>(code[3] - 'A' + 'a');
    out = k;
    return true;
  }
  if ((ctrl || alt) && !(ctrl && alt)) return false;
  // A character: the key's name is the one character it types.
  std::vector<char32_t> chars;
  if (!decode_utf8(key, chars) || chars.size() != 1 || chars[0] < 0x20 ||
      (chars[0] >= 0x7F && chars[0] < 0xA0))
    return false;
  k.ch = chars[0];
  k.ctrl = k.alt = false;
  out = k;
  return true;
}

void canvas_point(double x, double y, double shown_w, double shown_h, int& sx, int& sy) {
  auto map = [](double v, double shown, int pixels) {
    if (!(shown > 0) || !std::isfinite(v)) return 0;
    const double p = std::floor(v * pixels / shown);
    return static_cast<int>(std::clamp(p, 0.0, static_cast<double>(pixels - 1)));
  };
  sx = map(x, shown_w, VideoSource::WIDTH);
  sy = map(y, shown_h, VideoSource::HEIGHT);
}

}  // namespace pc
