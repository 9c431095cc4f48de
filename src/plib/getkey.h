// GETKEY: one way of reading keys, in which keys without a character code get 256 plus their
// scan code; the character classes that text entry accepts; short tones on the PC speaker.
#pragma once

// clang-format off
inline constexpr int KEY_BACKSPACE = 8;
inline constexpr int KEY_ENTER     = 13;
inline constexpr int KEY_ESCAPE    = 27;
inline constexpr int KEY_CTRL_Q    = 17;
inline constexpr int KEY_CTRL_X    = 24;
inline constexpr int KEY_CTRL_Y    = 25;
inline constexpr int KEY_CTRL_Z    = 26;
inline constexpr int KEY_UP        = 256 + 0x48;
inline constexpr int KEY_LEFT      = 256 + 0x4B;
inline constexpr int KEY_RIGHT     = 256 + 0x4D;
inline constexpr int KEY_DOWN      = 256 + 0x50;
inline constexpr int KEY_INSERT    = 256 + 0x52;
inline constexpr int KEY_DELETE    = 256 + 0x53;

// Character classes of valid_char.
inline constexpr int VC_LETTERS     = 1;
inline constexpr int VC_DIGITS      = 2;
inline constexpr int VC_PUNCTUATION = 8;
inline constexpr int VC_SPACE       = 16;
inline constexpr int VC_HEX         = 32;
// clang-format on

int getkey();    // waits for a key
int getkeyu();   // as getkey, a to z as A to Z
int pausekey();  // drops the waiting keys, waits for a new one: its first console code
// Drops the waiting keys. Bounded: once the window is closed an Escape is always waiting.
void flush_keys();
int valid_char(int flags, char c);

void note(int freq, int on_dur, int off_dur);  // hertz, milliseconds
void warning_sound();
void good_sound();
void bad_sound();
