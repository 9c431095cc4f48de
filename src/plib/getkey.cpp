/*
 * Folds the one or two codes that getch gives for a key into a single integer, tests characters
 * against class flags, and plays tones by blocking for their duration.
 */
#include "getkey.h"

#include "conio.h"
#include "dos.h"
#include "pc.h"

int getkey() {
  const int c = getch();
  if (c != 0) return c;
  // The up arrow arrives as 0 and then 0x48 (72), which gives 328, the value of KEY_UP.
  return 256 | getch();
}

int getkeyu() {
  const int c = getch();
  if (c == 0) return 256 | getch();
  if (c >= 'a' && c <= 'z') return c - 32;
  return c;
}

void flush_keys() {
  // The BIOS buffer holds 15 keys of at most two codes each; once the window is closed an Escape
  // is always waiting, so the discarding stops there.
  for (int n = 0; n < 32 && kbhit(); ++n) getch();
}

// A key without a character code returns 0 here, and its second code stays waiting for the next
// read.
int pausekey() {
  flush_keys();
  return getch();
}

namespace {

bool letter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool digit(int c) {
  return c >= '0' && c <= '9';
}
bool punctuation(int c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}
bool space(int c) {
  return (c >= 9 && c <= 13) || c == 32;
}
bool hex(int c) {
  return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

// One matching class is enough: with VC_HEX alone, 'B' passes and 'G' does not. Codes from 128 up
// match no class.
int valid_char(int flags, char ch) {
  const int c = static_cast<unsigned char>(ch);
  if ((flags & VC_LETTERS) && letter(c)) return 1;
  if ((flags & VC_DIGITS) && digit(c)) return 1;
  if ((flags & VC_PUNCTUATION) && punctuation(c)) return 1;
  if ((flags & VC_HEX) && hex(c)) return 1;
  if ((flags & VC_SPACE) && space(c)) return 1;
  return 0;
}

// Negative arguments count as 0, since the unsigned cast would turn -1 into a delay of 4294967295.
// The call returns after both delays.
void note(int freq, int on_dur, int off_dur) {
  sound(static_cast<unsigned>(freq > 0 ? freq : 0));
  delay(static_cast<unsigned>(on_dur > 0 ? on_dur : 0));
  nosound();
  delay(static_cast<unsigned>(off_dur > 0 ? off_dur : 0));
}

void warning_sound() {
  for (int i = 0; i < 3; ++i) note(500, 100, 100);
}

void good_sound() {
  note(1000, 300, 100);
}

void bad_sound() {
  note(50, 500, 400);
}
