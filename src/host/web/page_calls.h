// What the page (grovik_page.js) does for the web hosts. Every call goes from the program's side
// to the page's; the page never calls into the program while it waits, it queues instead.
#pragma once

#include <cstdint>

extern "C" {
// Gives the browser a turn (its events, its drawing) and comes back as soon as it has had it.
void grovik_page_yield();
// Sleeps at most `ms` milliseconds: less when input comes in the meantime.
void grovik_page_sleep(double ms);
// The kit the page chose for the program (malloc'ed DOS path of a .KIT file), or null for the
// built-in kit.
char* grovik_page_kit();
// The speakers' clock in milliseconds: the audio graph's once sound runs, the page's until then.
double grovik_page_speakers_ms();
// Frames for the speakers, `frames` stereo pairs (left, right) from `at_ms` on the speakers'
// clock.
void grovik_page_hand(const uint8_t* pairs, int frames, double at_ms);
// The picture on the canvas: `w` x `h` pixels, four bytes each (red, green, blue, 255), of which
// only the `count` rectangles in `rects` (x0, y0, x1, y1 each, ends excluded) differ from what the
// canvas showed after the last call.
void grovik_page_show(const uint8_t* rgba, int w, int h, const int32_t* rects, int count);
// The same, kept under `name` as the canvas reads it back (a PNG); 0 when it cannot be.
int grovik_page_shot(const char* name, const uint8_t* rgba, int w, int h);
// Whether the canvas is in use: graphics mode on or off.
void grovik_page_display(int open);
// The next input event the page has queued: 0 none, 1 key (`text` holds key, NUL, code), 2 the
// pointer moved, 3 a button went down, 4 it came up. `v` gets x, y, the width and height the
// canvas is shown at, and then the button (0 left, 1 middle, 2 right) or the modifiers (1
// shift, 2 ctrl, 4 alt).
int grovik_page_event(double* v, char* text, int text_size);
// The script the page was opened with (malloc'ed text), or null.
char* grovik_page_script();
// The audio gaps heard so far, for the page to show.
void grovik_page_sound(double gaps);
// The program has ended with `status`.
void grovik_page_ended(int status);
}
