// The intro, main and farewell screens, each drawn on the hidden page and shown at once.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "getkey.h"
#include "graphics.h"
#include "grvkern.h"
#include "grvvideo.h"
#include "vid_local.h"

// Draws each full screen on a fresh page and flips to it only when it is complete. The main screen
// is the largest: it lays out frames, titles and buttons, takes the pattern names from the loaded
// data and sets up the program window, whose failure is the one error reported. The stereo notice
// is kept apart from the intro screen, so that it can be redrawn when the state changes.
const char title[] = "GROVIK 2.0 \x07 Drum Machine";

namespace {

constexpr char TAG_LINE[] = "Digital Drum Sequencer";
constexpr char RELEASE_DATE[] = "Nov 20 1993";

// The name box of the intro screen: the name between two bars, with lines above and below.
void name_box(const char* name) {
  // The two spaces around the name count too. GROVIK gives 8, so all three lines are 10 characters
  // long and the corners meet the bars.
  const std::size_t inner = std::strlen(name) + 2;
  char top[40], middle[40], bottom[40];
  // At most 37, which leaves room for two corners and the terminator in 40 bytes.
  std::size_t n = std::min<std::size_t>(inner, sizeof top - 3);
  top[0] = '\xDA';
  bottom[0] = '\xC0';
  std::memset(top + 1, 0xC4, n);
  std::memset(bottom + 1, 0xC4, n);
  top[n + 1] = '\xBF';
  bottom[n + 1] = '\xD9';
  top[n + 2] = bottom[n + 2] = '\0';
  std::snprintf(middle, sizeof middle, "\xB3 %s \xB3", name);
  // The lines are 24 pixels apart, the height of a character at the size of 3 set by the caller,
  // so the box closes without gaps.
  center_text(24, top);
  center_text(48, middle);
  center_text(72, bottom);
}

}  // namespace

void vid_intro_screen() {
  new_page();
  setcolor(LIGHTBLUE);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 3);
  name_box("GROVIK");
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  center_text(72, TAG_LINE);
  xytext(438, 62, "2.0");
  xytext(0, 341, title);
  setcolor(LIGHTGRAY);
  vid_stereo_display(0);
  xytext(440, 280, "ENTER to continue");
  xytext(440, 292, "ESC to quit");
  setcolor(LIGHTBLUE);
  center_text(280, "Released");
  center_text(288, RELEASE_DATE);
  flip_page();
}

void vid_stereo_display(int state) {
  // Wipes the second line first, since the texts for the different states differ in length and
  // position.
  dspback(45, 292, 16, 1, BLACK);
  setcolor(LIGHTGRAY);
  xytext(45, 280, " )) In Stereo ((");
  if (!stereo_available)
    xytext(45, 292, "(where available)");
  else if (state)
    xytext(73, 292, "M for mono");
  else
    xytext(69, 292, "S to engage");
}

void side_titles(int x, int y, const char* p) {
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  // One character every 8 pixels downwards. Leading spaces push a title down: "  PATTERNS" from y
  // = 30 has its P at 46.
  for (; *p; ++p, y += 8) {
    const char one[2] = {*p, '\0'};
    outtextxy(x, y, one);
  }
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
}

// Returns 0 when the program window gets no image buffer; the new page is then never shown.
int vid_main_screen() {
  setcolor(YELLOW);
  // Drawn before new_page, so it appears on the screen still on show while the next one is built.
  center_text(224, "Setting up drum kit...");
  new_page();
  rect(0, 0, 639, 349, DARKGRAY);
  setcolor(YELLOW);
  // Centred by 8 pixels a character: the title has 25, so it starts at (639 - 200) / 2 = 219.
  xytext(
      static_cast<int>(static_cast<unsigned>(639 - 8 * static_cast<int>(std::strlen(title))) / 2),
      8, title);
  setcolor(LIGHTGRAY);
  rectangle(4, 4, 635, 345);
  hline(20);
  hline(186);
  hline(329);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  setcolor(LIGHTGRAY);
  side_titles(16, 30, "  PATTERNS");
  side_titles(619, 30, "  PATTERNS");
  side_titles(16, 198, " CONTROL");
  side_titles(619, 210, " PROGRAM");
  draw_buttons(&pattern_region);
  draw_buttons(&control1_region);
  draw_buttons(&control2_region);
  draw_buttons(&yesno_region);
  dspborder(370, 194, 30, 16, BLACK);
  dspborder(75, 312, 3, 1, BLACK);
  dspborder(200, 312, 1, 1, BLACK);
  dspborder(35, 295, 40, 1, BLACK);
  setcolor(LIGHTGRAY);
  xytext(27, 312, "TEMPO     BPM");
  xytext(160, 312, "BEAT   /4");
  for (int i = 0; i < MAX_PATTERNS; ++i) {
    // A name read from a file need not end inside its field.
    char name[sizeof pattern[i].name + 1];
    // Copies the whole field, and the terminator added after it ends a name that fills it.
    std::memcpy(name, pattern[i].name, sizeof pattern[i].name);
    name[sizeof pattern[i].name] = '\0';
    vid_button_text(PATTERN_REGION, i, name);
  }
  for (int i = 0; i < control1_region.xt * control1_region.yt; ++i)
    vid_button_text(CONTROL1_REGION, i, "");
  for (int i = 0; i < control2_region.xt * control2_region.yt; ++i)
    vid_button_text(CONTROL2_REGION, i, "");
  // Must come before the window is displayed, as it sets up the list for the number of song lines.
  if (!vid_window_init(grvhdr.song_ttl)) return 0;
  vid_display_window();
  flip_page();
  // Drops keys pressed during the set-up, so they are not taken as commands.
  flush_keys();
  return 1;
}

void vid_bye_screen() {
  // The pointer is not shown again, since this is the last screen.
  mouse_hide();
  new_page();
  setcolor(DARKGRAY);
  xytext(0, 341, title);
  flip_page();
}
