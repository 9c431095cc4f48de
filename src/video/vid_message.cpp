// The message line: messages, YES/NO questions, click-to-choose and prompted text entry.
#include <cstdio>

#include "conio.h"
#include "getkey.h"
#include "graphics.h"
#include "grvvideo.h"

namespace {
constexpr int MSG_X = 35, MSG_Y = 295, MSG_WIDTH = 40;
}

void vid_message(const char* msg) {
  // The line holds 40 characters; a longer text is cut there rather than run past the box.
  char line[MSG_WIDTH + 1];
  std::snprintf(line, sizeof line, "%*s", -MSG_WIDTH, msg);
  moveto(MSG_X, MSG_Y);
  mouse_hide();
  dspback(MSG_X, MSG_Y, MSG_WIDTH, 1, BLACK);
  mouse_show();
  setcolor(LIGHTGREEN);
  mouse_hide();
  outtext(line);
  mouse_show();
}

int vid_yesto(const char* msg) {
  vid_message(msg);
  vid_button_text(YESNO_REGION, 0, "YES");
  vid_button_text(YESNO_REGION, 1, "NO");
  int yes = vid_get_mouse(YESNO_REGION, 1) == 0;
  if (kbhit()) yes = getkeyu() == 'Y';
  vid_button_text(YESNO_REGION, 0, "");
  vid_button_text(YESNO_REGION, 1, "");
  vid_message("");
  return yes ? 1 : 0;
}

int vid_get_mouse(int regionidx, int def) {
  while (mouse_button()) {
  }
  while (!kbhit() && !mouse_button()) {
  }
  if (!kbhit()) {
    REGION_INFO info{};
    if (mouse_region(blocklist, &info) && info.button == MOUSE_LEFT && info.region == regionidx)
      return info.index;
  }
  return def;
}

int vid_getstr(const char* prompt, char* edit_str, int max, int flags) {
  vid_message("");
  xytext(MSG_X, MSG_Y, prompt);
  return ggetstr(flags, edit_str, max, BLACK);
}
