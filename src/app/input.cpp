// Input dispatch: one key and one look at the mouse per turn of the main loop, turned into one
// action. Enter and + click left at the pointer, Backspace and minus click right.
#include "conio.h"
#include "getkey.h"
#include "grvkern.h"
#include "grvmain.h"

namespace {

// The dispatcher's memory between calls. mouse_released: all buttons have been seen up since
// the last click acted on, so a held button acts once.
struct {
  int16_t mouse_released = 0;
} dispatch;

// Reads the key and acts on it; the simulated button it stands for, 0 for none.
int key_action(int key) {
  switch (key) {
    case KEY_BACKSPACE:
    case '-':
      return MOUSE_RIGHT;
    case KEY_ENTER:
    case '+':
      return MOUSE_LEFT;
    case KEY_CTRL_Q:
    case KEY_CTRL_X:
    case KEY_ESCAPE:
      mode = QUIT;
      return 0;
    case KEY_UP:
      move_rel(-1);
      return 0;
    case KEY_DOWN:
      move_rel(1);
      return 0;
    case KEY_LEFT:
    case KEY_RIGHT:
      return 0;
    case KEY_INSERT:
      if (mode == SONG_MODE) insert_script_line(song_pos);
      return 0;
    case KEY_DELETE:
      if (mode == SONG_MODE) delete_script_line(song_pos);
      return 0;
    case KEY_CTRL_Z:
      undo_command(0);
      return 0;
    case KEY_CTRL_Y:
      undo_command(1);
      return 0;
    default:
      vid_message("<Esc> to quit");
      return 0;
  }
}

void click_pattern_button(REGION_INFO* info, int left) {
  if (!left) return;
  if (mode == PATTERN_MODE && pattern[forced_pattern].hit_ttl > 1 &&
      pattern[forced_pattern].name[0] == '\0')
    poke_command(CMD_NAME, 1);
  poke_pattern(info);
}

void click_button(const SCREEN_BLOCK* block, const VID_BUTTON* table, int index, int left) {
  vid_button_down(block, index, 1);
  if (table != nullptr) poke_command(table[index].code, left);
  vid_button_down(block, index, 0);
}

// The mouse part of a call: the click acted on, if any, handed to its region.
void dispatch_click(int sim_button, INPUT_DONE& done) {
  if (mouse_button() == 0 && sim_button == 0) {
    dispatch.mouse_released = 1;
    return;
  }
  if (dispatch.mouse_released == 0 && sim_button == 0) return;
  REGION_INFO info{};
  if (!mouse_region(blocklist, &info)) return;
  if (sim_button != 0) info.button = static_cast<int16_t>(sim_button);
  if (info.button == 0) return;
  dispatch.mouse_released = 0;
  done.clicked = 1;
  done.click = info;
  done.click_mode = mode;
  const int left = info.button == MOUSE_LEFT;
  switch (info.region) {
    case PATTERN_REGION:
      click_pattern_button(&info, left);
      break;
    case CONTROL1_REGION:
      click_button(&control1_region, control1_buttons, info.index, left);
      break;
    case CONTROL2_REGION:
      click_button(&control2_region, view_edit_buttons(mode), info.index, left);
      break;
    case PROGRAM_REGION:
      poke_window(&info);
      break;
    case TEMPO_REGION:
      poke_command(CMD_TEMPO, left);
      break;
    default:
      break;
  }
}

}  // namespace

void check_user() {
  INPUT_DONE done;
  int sim_button = 0;
  if (kbhit()) {
    done.keyed = 1;
    done.key = getkeyu();
    sim_button = key_action(done.key);
    flush_keys();  // typing ahead is lost
  }
  dispatch_click(sim_button, done);
  if (done.keyed || done.clicked) undo_after_input(done);
}

void move_rel(int delta) {
  switch (mode) {
    case PATTERN_MODE:
    case SETUP_MODE: {
      const int line = current_instidx + delta;
      if (line >= 0 && line < inst_ttl) {
        current_instidx = static_cast<int16_t>(line);
        vid_display_window_line(current_instidx);
      }
      break;
    }
    case SONG_MODE: {
      const int line = song_pos + delta;
      if (line >= 0 && line < grvhdr.song_ttl) {
        song_pos = static_cast<int16_t>(line);
        if (dsq_state != DSQ_INACTIVE) dsq_command(DSQ_ACTIVE, song_pos);
        vid_display_window_line(song_pos);
      }
      break;
    }
    default:
      break;
  }
}

void poke_window(REGION_INFO* region) {
  const int up = region->button == MOUSE_LEFT;
  if (region->x >= program_region.xt - 1) {
    const int line = vid_display_window_pos(region->y);
    if (line < 0) return;
    if (mode == PATTERN_MODE || mode == SETUP_MODE) {
      current_instidx = static_cast<int16_t>(line);
    } else if (mode == SONG_MODE) {
      song_pos = static_cast<int16_t>(line);
      if (dsq_state != DSQ_INACTIVE) dsq_command(DSQ_ACTIVE, song_pos);
    }
    return;
  }
  const int line = vid_display_window_offset() + region->y;
  switch (mode) {
    case PATTERN_MODE:
      pattern_window_click(line, region->x, region->button, up);
      break;
    case SONG_MODE:
      song_window_click(line);
      break;
    case FILE_MODE:
      file_window_click(line);
      break;
    case SETUP_MODE:
      setup_window_click(line, region->x, up);
      break;
    default:
      break;
  }
}

const VID_BUTTON* view_edit_buttons(int view) {
  switch (view) {
    case PATTERN_MODE:
      return pattern_edit_buttons;
    case SONG_MODE:
      return song_edit_buttons;
    case FILE_MODE:
      return file_edit_buttons;
    case SETUP_MODE:
      return setup_edit_buttons;
    default:
      return nullptr;
  }
}
