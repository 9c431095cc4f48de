// The browser host's keyboard and pointer: keys as the browser names them become the keys the
// SDL host hands the PC for the same presses, and a point on the shown canvas the screen pixel
// under it.
#include "browser_input.h"

#include <gtest/gtest.h>

namespace {

using pc::HostKey;

struct KeyCase {
  const char* key;
  const char* code;
  bool shift, ctrl, alt;
  bool taken;
  HostKey want;
  char32_t ch;
};

TEST(BrowserInput, KeysAreTheSdlHostsKeys) {
  // clang-format off
  const KeyCase cases[] = {
    {"Enter",      "Enter",          false, false, false, true,  HostKey::Enter,     0},
    {"Enter",      "NumpadEnter",    false, false, false, true,  HostKey::KpEnter,   0},
    {"+",          "NumpadAdd",      false, false, false, true,  HostKey::KpPlus,    0},
    {"-",          "NumpadSubtract", false, false, false, true,  HostKey::KpMinus,   0},
    {"+",          "Equal",          true,  false, false, true,  HostKey::Char,      '+'},
    {"Escape",     "Escape",         false, false, false, true,  HostKey::Escape,    0},
    {"ArrowUp",    "ArrowUp",        false, false, false, true,  HostKey::Up,        0},
    {"PageDown",   "PageDown",       false, false, false, true,  HostKey::PgDn,      0},
    {"Insert",     "Insert",         false, false, false, true,  HostKey::Insert,    0},
    {"F10",        "F10",            false, false, false, true,  HostKey::F10,       0},
    {"F11",        "F11",            false, false, false, false, HostKey::Char,      0},
    {"a",          "KeyA",           false, false, false, true,  HostKey::Char,      'a'},
    {"A",          "KeyA",           true,  false, false, true,  HostKey::Char,      'A'},
    {" ",          "Space",          false, false, false, true,  HostKey::Char,      ' '},
    {"\xC3\xA9",   "Digit2",         false, false, false, true,  HostKey::Char,      0xE9},
    // Ctrl and Alt with a letter: the letter by its place, whatever the layout types.
    {"q",          "KeyQ",           false, true,  false, true,  HostKey::Char,      'q'},
    {"Q",          "KeyQ",           true,  true,  false, true,  HostKey::Char,      'q'},
    {"x",          "KeyX",           false, false, true,  true,  HostKey::Char,      'x'},
    {"1",          "Digit1",         false, true,  false, false, HostKey::Char,      0},
    // AltGr (Ctrl and Alt at once) types a character of its own.
    {"@",          "KeyQ",           false, true,  true,  true,  HostKey::Char,      '@'},
    {"Shift",      "ShiftLeft",      true,  false, false, false, HostKey::Char,      0},
    {"Dead",       "BracketLeft",    false, false, false, false, HostKey::Char,      0},
    {"Unidentified", "",             false, false, false, false, HostKey::Char,      0},
    {"",           "",               false, false, false, false, HostKey::Char,      0},
    {"\xFF",       "KeyA",           false, false, false, false, HostKey::Char,      0},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.code);
    pc::KeyEvent k;
    ASSERT_EQ(pc::browser_key(c.key, c.code, c.shift, c.ctrl, c.alt, k), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(k.key, c.want);
    EXPECT_EQ(k.ch, c.ch);
    EXPECT_EQ(k.shift, c.shift);
    // A character typed with AltGr carries no modifier: it is the character.
    const bool altgr = c.ctrl && c.alt;
    EXPECT_EQ(k.ctrl, c.ctrl && !altgr);
    EXPECT_EQ(k.alt, c.alt && !altgr);
  }
}

TEST(BrowserInput, APointOnTheShownCanvasIsTheScreenPixelUnderIt) {
  struct Case {
    double x, y, w, h;
    int sx, sy;
  };
  // clang-format off
  const Case cases[] = {
    {0, 0, 1280, 960, 0, 0},
    {1.99, 2.7, 1280, 960, 0, 0},
    {2, 2.75, 1280, 960, 1, 1},
    {1279.9, 959.9, 1280, 960, 639, 349},
    {640, 480, 1280, 960, 320, 175},
    {-5, -5, 1280, 960, 0, 0},          // outside: held to the edge
    {5000, 5000, 1280, 960, 639, 349},
    {10, 10, 0, 0, 0, 0},               // a canvas not shown at all
    {10, 10, -3, 800, 0, 4},
  };
  // clang-format on
  for (const Case& c : cases) {
    int sx = -1, sy = -1;
    pc::canvas_point(c.x, c.y, c.w, c.h, sx, sy);
    EXPECT_EQ(sx, c.sx) << c.x << "," << c.y << " on " << c.w << "x" << c.h;
    EXPECT_EQ(sy, c.sy) << c.x << "," << c.y << " on " << c.w << "x" << c.h;
  }
}

}  // namespace
