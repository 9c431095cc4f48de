// The program run: start-up, the intro screen, the main polling loop, the farewell screen and
// the shut-down in its fixed order.
#include "grvmain.h"

#include <cstdio>

#include "conio.h"
#include "dir.h"
#include "getkey.h"
#include "grvkern.h"
#include "mouse.h"
#include "undo_history.h"

int16_t mode = FILE_MODE;
int16_t dfile_saved = 0;
char current_path[CURRENT_PATH_SIZE];
int16_t filelist_ttl = 0;
int16_t current_instidx = 0;
int16_t song_pos = 0;

namespace {

int shown_beat() {
  return dsqcurrent != nullptr ? dsqcurrent->beat : 0;
}

}  // namespace

int grovik_main() {
  if (!init()) return 1;
  int main_failed = 0;
  if (play_intro()) {
    if (mainloop())
      play_bye();
    else
      main_failed = 1;
  }
  vid_close();
  dsq_close();
  dsq_save_cfg();  // a settings file that cannot be written is not reported
  if (main_failed) {
    std::printf("Memory Allocation Error");
    std::fflush(stdout);
  }
  return main_failed;
}

int init() {
  if (!dsq_setup()) {
    std::printf("Sound Blaster Error: %s\r\n", dsq_errmsg());
    std::fflush(stdout);
    return 0;
  }
  if (!vid_init()) {
    dsq_close();
    return 0;
  }
  mouse_init();
  mouse_pointer(MP_DRUM_STICK);
  cfg.current_file[0] = '\0';
  // The listed directory starts as the current drive and directory; it ends with a backslash
  // only at the root. A directory too long for DOS to report leaves the root.
  char dir[MAXDIR] = "";
  if (getcurdir(0, dir) != 0) dir[0] = '\0';
  std::snprintf(current_path, sizeof current_path, "%c:\\%s", 'A' + getdisk(), dir);
  return 1;
}

int play_intro() {
  vid_intro_screen();
  loop = 1;
  if (dsq_load_canned(INTRO_GRV)) dsq_command(DSQ_ACTIVE, 0);
  for (;;) {
    int key = 0;
    if (mouse_button() != 0)
      key = KEY_ENTER;
    else if (kbhit())
      key = getkeyu();
    else
      continue;
    switch (key) {
      case 'M':
        cfg.stereo = 0;
        vid_stereo_display(0);
        break;
      case 'S':
        if (stereo_available) {
          cfg.stereo = 1;
          vid_stereo_display(1);
        }
        break;
      case KEY_ENTER:
        return 1;
      case KEY_ESCAPE:
        return 0;
      default:
        break;
    }
  }
}

int mainloop() {
  dsq_load_canned(DEFAULT_GRV);
  if (!vid_main_screen()) return 0;
  cfg.stereo = 0;
  dsq_command(DSQ_INACTIVE, 0);
  vid_button_textlist(CONTROL1_REGION, control1_buttons);
  dfile_saved = 1;
  current_instidx = 0;
  forced_pattern = 0;
  goto_filelist_mode();
  loop = 0;
  set_tempo(100);
  undo_begin();  // the program as the user first sees it counts as saved

  int displayed_tempo = grvhdr.tempo;
  int displayed_beat = shown_beat();
  int displayed_pattern = forced_pattern;
  int displayed_play_status = dsq_state != DSQ_INACTIVE;
  int displayed_loop = loop;
  vid_display_tempo(displayed_tempo);
  vid_display_beat(displayed_beat);
  vid_set_button(&pattern_region, displayed_pattern, 1);
  vid_set_button(&control1_region, 1, displayed_play_status);
  vid_set_button(&control1_region, 5, cfg.stereo);
  vid_set_button(&control1_region, 3, displayed_loop);
  mouse_show();
  vid_message("Ready...");

  while (mode != QUIT) {
    if (grvhdr.tempo != displayed_tempo) {
      displayed_tempo = grvhdr.tempo;
      vid_display_tempo(displayed_tempo);
    }
    if (shown_beat() != displayed_beat) {
      displayed_beat = shown_beat();
      vid_display_beat(displayed_beat);
    }
    if (forced_pattern != displayed_pattern) {
      vid_set_button(&pattern_region, displayed_pattern, 0);
      displayed_pattern = forced_pattern;
      vid_set_button(&pattern_region, displayed_pattern, 1);
    }
    const int playing = dsq_state != DSQ_INACTIVE;
    if (playing != displayed_play_status) {
      displayed_play_status = playing;
      vid_set_button(&control1_region, 1, playing);
    }
    if (loop != displayed_loop) {
      displayed_loop = loop;
      vid_set_button(&control1_region, 3, displayed_loop);
    }
    // The song view follows the line recorded for the buffer last handed to the card.
    if (mode == SONG_MODE && playing && dsqcurrent != nullptr && dsqcurrent->song_idx != song_pos) {
      song_pos = dsqcurrent->song_idx;
      vid_display_window_line(song_pos);
    }
    check_user();
  }
  return 1;
}

void play_bye() {
  loop = 1;
  if (dsq_load_canned(BYE_GRV)) dsq_command(DSQ_ACTIVE, 0);
  vid_bye_screen();
  for (;;) {
    if (kbhit()) {
      getkey();
      return;
    }
    if (mouse_button() != 0) return;
  }
}
