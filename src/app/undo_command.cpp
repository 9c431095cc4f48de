// Ctrl-Z and Ctrl-Y: undo and redo of the drum program, beside the program's own keys. After
// every input the dispatcher acts on, the program is compared with what it was; a change becomes
// a step, named by the input that made it.
#include <cstdio>
#include <cstring>

#include "getkey.h"
#include "grvkern.h"
#include "grvmain.h"
#include "undo_history.h"

namespace {

constexpr int GRID_COLUMN = 11;  // the pattern view's column of slice 0

int button_code(const VID_BUTTON* table, int rows, int index) {
  if (table == nullptr || index < 0 || index >= rows) return CMD_BLANK;
  return table[index].code;
}

UNDO_STEP command_step(int code, int view) {
  switch (code) {
    case CMD_TEMPO:
      return UNDO_STEP::TEMPO;
    case CMD_NEW:
      return UNDO_STEP::NEW_PROGRAM;
    case CMD_DEFAULT:
      return UNDO_STEP::DEFAULT_PROGRAM;
    case CMD_NAME:
      return view == SONG_MODE ? UNDO_STEP::SONG_NAME : UNDO_STEP::PATTERN_NAME;
    case CMD_CLEAR:
      return view == SONG_MODE ? UNDO_STEP::SONG_CLEARED : UNDO_STEP::PATTERN_CLEARED;
    case CMD_SEGMENTS:
      return UNDO_STEP::SEGMENTS;
    case CMD_INSERT:
      return UNDO_STEP::MEASURE_INSERTED;
    case CMD_DELETE:
      return UNDO_STEP::MEASURE_DELETED;
    case CMD_COPY:
      return UNDO_STEP::PATTERN_COPIED;
    default:
      return UNDO_STEP::CHANGE;
  }
}

// A click in the pattern grid changed one hit: which way, from the pattern's hit count.
UNDO_STEP grid_step(const REGION_INFO& click) {
  if (click.x < GRID_COLUMN) return UNDO_STEP::ROW_WIPED;
  const int before = undo_before().pattern[forced_pattern].hit_ttl;
  const int after = pattern[forced_pattern].hit_ttl;
  if (after > before) return UNDO_STEP::HIT_ADDED;
  if (after < before) return UNDO_STEP::HIT_REMOVED;
  return click.button == MOUSE_LEFT ? UNDO_STEP::HIT_LOUDER : UNDO_STEP::HIT_SOFTER;
}

UNDO_STEP click_step(const REGION_INFO& click, int view) {
  switch (click.region) {
    case PATTERN_REGION:
      // In the pattern view the only change is the name asked for before leaving a pattern.
      return view == SONG_MODE ? UNDO_STEP::MEASURE_WRITTEN : UNDO_STEP::PATTERN_NAME;
    case CONTROL1_REGION:
      return command_step(button_code(control1_buttons, 12, click.index), view);
    case CONTROL2_REGION:
      return command_step(button_code(view_edit_buttons(view), 6, click.index), view);
    case TEMPO_REGION:
      return UNDO_STEP::TEMPO;
    case PROGRAM_REGION:
      if (view == PATTERN_MODE) return grid_step(click);
      if (view == SONG_MODE) return UNDO_STEP::MEASURE_ADDED;
      if (view == FILE_MODE) return UNDO_STEP::LOAD;
      return UNDO_STEP::CHANGE;
    default:
      return UNDO_STEP::CHANGE;
  }
}

UNDO_STEP input_step(const INPUT_DONE& done) {
  if (done.clicked) return click_step(done.click, done.click_mode);
  if (done.keyed && done.key == KEY_INSERT) return UNDO_STEP::MEASURE_INSERTED;
  if (done.keyed && done.key == KEY_DELETE) return UNDO_STEP::MEASURE_DELETED;
  return UNDO_STEP::CHANGE;
}

// The view shows the restored program as if it had been edited there: the pattern buttons whose
// names changed, the grid or the song with its title. The tempo follows through the main loop.
void show_restored(const PROGRAM_TABLES& was) {
  for (int i = 0; i < MAX_PATTERNS; ++i) {
    if (std::memcmp(was.pattern[i].name, pattern[i].name, sizeof pattern[i].name) == 0) continue;
    relabel_pattern(i);
    if (i == forced_pattern) vid_set_button(&pattern_region, i, 1);  // relabelling puts it out
  }
  if (mode == PATTERN_MODE) {
    make_pattern_window_display();
    vid_display_window_line(current_instidx);
  } else if (mode == SONG_MODE) {
    if (song_pos > grvhdr.song_ttl) song_pos = grvhdr.song_ttl;
    if (song_pos < 0) song_pos = 0;
    make_song_window_display();
    vid_display_window_line(song_pos);
  }
}

}  // namespace

void undo_after_input(const INPUT_DONE& done) {
  undo_note(input_step(done));
}

void undo_command(int redo) {
  if ((redo ? redo_depth() : undo_depth()) == 0) {
    vid_message(redo ? "Nothing to redo" : "Nothing to undo");
    return;
  }
  // A step that reloaded or emptied the program stopped playback; so does its way back.
  UNDO_STEP step = undo_next(redo);
  if (undo_step_stops_playback(step)) dsq_command(DSQ_INACTIVE, 0);
  // The program as the screen shows it, to redraw what the step changes.
  static PROGRAM_TABLES shown;
  program_take(shown);
  if (redo)
    undo_redo(&step);
  else
    undo_undo(&step);
  dfile_saved = static_cast<int16_t>(undo_program_saved());
  show_restored(shown);
  char message[41];
  std::snprintf(message, sizeof message, "%s: %s", redo ? "Redone" : "Undone",
                undo_step_text(step));
  vid_message(message);
}
