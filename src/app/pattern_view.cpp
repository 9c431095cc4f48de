// The pattern view: the pattern being edited as a grid of instruments against time slices,
// edited by clicks; the pattern buttons of every view; the volume characters and steps.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "grvkern.h"
#include "grvmain.h"

namespace {

constexpr char BULLET = '\xF9';  // first slice of a beat
constexpr char DOT = '\xFA';     // any other slice
constexpr char volstr[] = "\xF9\xB0\xB1\xB2\xDB";

constexpr int GRID_COLUMN = 11;  // column of slice 0
// The most slices a line holds before the scroll bar.
constexpr int MAX_GRID = WINTEXT_WIDTH - 1 - GRID_COLUMN;

// A volume from a damaged file or settings file is taken as the nearest one in 0..127.
int valid_volume(int vol) {
  return std::clamp(vol, 0, 127);
}

// The slices of a pattern as the grid shows them.
int grid_slices(const PATTERN& p) {
  return std::clamp<int>(p.dslice, 0, MAX_GRID);
}

}  // namespace

void clear_window_text() {
  for (auto& line : wintext) line[0] = '\0';
}

int step_volume(int volume, int up) {
  const int v = ((valid_volume(volume) + 1) / 32) * 32;
  if (up) return v >= 127 ? 127 : v + 31;
  return v <= 32 ? 0 : v - 31;
}

char volchar(int vol) {
  vol = valid_volume(vol);
  if (vol >= 127) return '\xDB';
  if (vol > 0 && vol < 32) return '\xB0';
  return volstr[(vol + 1) / 32];
}

void make_pattern_line_text(int instidx) {
  if (instidx < 0 || instidx >= WINTEXT_LINES) return;
  char* line = wintext[instidx];
  if (instidx >= inst_ttl) {
    line[0] = '\0';
    return;
  }
  const PATTERN& p = pattern[forced_pattern];
  const int slices = grid_slices(p);
  const int per_beat = p.slices_per_beat > 0 ? p.slices_per_beat : 1;
  std::snprintf(line, WINTEXT_WIDTH + 1, "%*s ", -10, inst[instidx].name);
  for (int k = 0; k < slices; ++k) line[GRID_COLUMN + k] = k % per_beat == 0 ? BULLET : DOT;
  line[GRID_COLUMN + slices] = '\0';
  // The walk stops at the first entry at or past the end of the pattern (the end marker at the
  // latest); a hit entered at another resolution shows at the column at or before its time.
  const int entries = static_cast<int>(sizeof p.hit / sizeof p.hit[0]);
  for (int i = 0; i < entries; ++i) {
    const HIT& h = p.hit[i];
    if (h.nslice >= h.dslice) break;
    if (h.volume == 0 || dsq_get_instidx(h.midicode) != instidx) continue;
    const int c = static_cast<int16_t>(h.nslice * slices / h.dslice);
    if (c >= 0 && c < slices) line[GRID_COLUMN + c] = volchar(h.volume);
  }
}

void make_pattern_window_display() {
  clear_window_text();
  for (int i = 0; i < inst_ttl; ++i) make_pattern_line_text(i);
  char header[WINTEXT_WIDTH + 1];
  std::snprintf(header, sizeof header, "Pattern: %*s", -20, pattern[forced_pattern].name);
  vid_display_new_window(inst_ttl, header);
}

void pattern_window_click(int line, int x, int button, int up) {
  if (forced_pattern == 0) {
    vid_message("REST pattern not editable");
    return;
  }
  vid_message("Editing Pattern");
  if (line < 0 || line >= inst_ttl) return;
  current_instidx = static_cast<int16_t>(line);
  const int m = inst[line].midicode;
  const int k = x - GRID_COLUMN;
  const int slices = grid_slices(pattern[forced_pattern]);
  if (k < 0) {
    if (button == MOUSE_RIGHT) dsq_clear_pattern_inst(forced_pattern, static_cast<int16_t>(m));
  } else if (k < slices) {
    const int vol = step_volume(
        dsq_get_hit_volume(forced_pattern, static_cast<int16_t>(m), static_cast<int16_t>(k)), up);
    dsq_set_hit_volume(forced_pattern, static_cast<int16_t>(m), static_cast<int16_t>(k),
                       static_cast<int16_t>(vol));
  } else {
    vid_display_window_line(current_instidx);
    return;
  }
  dfile_saved = 0;
  make_pattern_line_text(current_instidx);
  vid_display_window_line(current_instidx);
}

void poke_pattern(REGION_INFO* region) {
  const int p = region->index;
  if (p < 0 || p >= MAX_PATTERNS) return;
  vid_button_down(&pattern_region, p, 1);
  switch (mode) {
    case PATTERN_MODE:
    case FILE_MODE:
      forced_pattern = static_cast<int16_t>(p);
      goto_pattern_edit_mode();
      break;
    case SONG_MODE:
      song_assign_pattern(p);
      break;
    case SETUP_MODE:
      forced_pattern = static_cast<int16_t>(p);
      dsq_command(DSQ_FORCED_PATTERN, static_cast<int16_t>(p));
      break;
    default:
      break;
  }
  vid_button_down(&pattern_region, p, 0);
}
