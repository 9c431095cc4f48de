// The setup view: every loaded instrument's mix volume and its place between the speakers.
// Both belong to the settings file, not to the drum program.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "grvkern.h"
#include "grvmain.h"

namespace {

constexpr int PAN_CELLS = 9;
constexpr int PAN_COLUMN = 15;  // column of pan cell 0
constexpr char panbar_template[PAN_CELLS + 1] = "\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9";

// The key of instrument i as the settings tables index it.
int inst_key(int i) {
  return std::clamp<int>(inst[i].midicode, 0, 127);
}

// A pan outside 0..8 (a damaged settings file) is taken as the nearest end.
int valid_pan(int pan) {
  return std::clamp(pan, 0, PAN_CELLS - 1);
}

}  // namespace

void make_setup_line_text(int idx) {
  if (idx < 0 || idx >= WINTEXT_LINES) return;
  if (idx >= inst_ttl) {
    wintext[idx][0] = '\0';
    return;
  }
  const int m = inst_key(idx);
  char panbar[PAN_CELLS + 1];
  std::memcpy(panbar, panbar_template, sizeof panbar);
  panbar[valid_pan(cfg.inst_pan[m])] = volchar(cfg.inst_vol[m]);
  std::snprintf(wintext[idx], WINTEXT_WIDTH + 1, "%*s LEFT%sRGHT", -10, inst[idx].name, panbar);
}

void make_setup_window_display() {
  clear_window_text();
  for (int i = 0; i < inst_ttl; ++i) make_setup_line_text(i);
  vid_display_new_window(inst_ttl, "Configuration:");
}

void setup_window_click(int line, int x, int up) {
  if (line < 0 || line >= inst_ttl) return;
  current_instidx = static_cast<int16_t>(line);
  const int m = inst_key(line);
  const int c = x - PAN_COLUMN;
  const int pan = valid_pan(cfg.inst_pan[m]);
  if (c == pan) {
    cfg.inst_vol[m] = static_cast<int8_t>(step_volume(cfg.inst_vol[m], up));
  } else if (c < 0) {
    if (pan > 0) cfg.inst_pan[m] = static_cast<int8_t>(pan - 1);
  } else if (c >= PAN_CELLS) {
    if (pan < PAN_CELLS - 1) cfg.inst_pan[m] = static_cast<int8_t>(pan + 1);
  } else {
    cfg.inst_pan[m] = static_cast<int8_t>(c);
  }
  make_setup_line_text(current_instidx);
  vid_display_window_line(current_instidx);
}
