// GRVMAIN: the drum machine's control. Start-up, the intro screen, the main polling loop, input
// dispatch, the command dispatcher behind every button, and the four views of the program
// window: pattern grid, song script, drum-file list and instrument layout.
#pragma once

#include <cstdint>

#include "grvvideo.h"

// The current view of the program window, and the main loop's stop signal.
enum MODE : int16_t { PATTERN_MODE = 0, SONG_MODE = 1, FILE_MODE = 2, SETUP_MODE = 3, QUIT = 4 };

inline constexpr int CURRENT_PATH_SIZE = 80;  // with its NUL
inline constexpr int FILELIST_MAX = 35;

// The application state the views share.
extern int16_t mode;
extern int16_t dfile_saved;  // 1: no edit that a file does not hold
extern char current_path[CURRENT_PATH_SIZE];
extern int16_t filelist_ttl;
extern int16_t current_instidx;
extern int16_t song_pos;

// The program run: start-up, intro, main loop, farewell, shut-down. The process exit status:
// 0 after an ordinary run, 1 when start-up or the main screen failed.
int grovik_main();
int init();
int play_intro();
int mainloop();
void play_bye();

// Input dispatch.
void check_user();
void move_rel(int delta);
void poke_window(REGION_INFO* region);

// Command codes of the buttons.
enum : int {
  CMD_PATTERNS = 0,
  CMD_PLAY = 1,
  CMD_SONG = 2,
  CMD_LOOP = 3,
  CMD_LOAD = 4,
  CMD_STEREO = 5,
  CMD_SAVE = 6,
  CMD_TEMPO = 7,
  CMD_CONFIG = 8,
  CMD_NEW = 9,
  CMD_QUIT = 10,
  CMD_DEFAULT = 11,
  CMD_NAME = 25,
  CMD_CLEAR = 26,
  CMD_SEGMENTS = 27,
  CMD_INSERT = 28,
  CMD_DELETE = 29,
  CMD_COPY = 31,
  CMD_BLANK = 32,
};

extern const VID_BUTTON control1_buttons[13];
extern const VID_BUTTON pattern_edit_buttons[7];
extern const VID_BUTTON song_edit_buttons[7];
extern const VID_BUTTON file_edit_buttons[7];
extern const VID_BUTTON setup_edit_buttons[7];
// The lower control strip's buttons in a view (PATTERN_MODE ... SETUP_MODE); null for none.
const VID_BUTTON* view_edit_buttons(int view);

// The command dispatcher: on is 1 for a left click, 0 for any other.
void poke_command(int cmd, int on);
void set_tempo(int new_tempo);
void set_mode_light();
void goto_pattern_edit_mode();
void goto_song_mode();
void goto_filelist_mode();
void goto_setup_mode();
int clear_program();
// Relabels pattern button i with the name of pattern i.
void relabel_pattern(int i);
void relabel_all_patterns();

// The pattern view, and what the views share.
void clear_window_text();
void make_pattern_line_text(int instidx);
void make_pattern_window_display();
int step_volume(int volume, int up);
char volchar(int vol);
void poke_pattern(REGION_INFO* region);
void pattern_window_click(int line, int x, int button, int up);

// The song view.
void make_song_line_text(int idx);
void make_song_window_display();
void insert_script_line(int pos);
void delete_script_line(int pos);
int song_in_progress();
void song_window_click(int line);
void song_assign_pattern(int p);

// The file view, loading and saving.
void make_file_window_display();
int select_file(int idx);
int read_program(const char* filename);
void save_program();
void file_window_click(int line);

// Undo and redo (Ctrl-Z, Ctrl-Y), beside the program's own keys. What one call of the
// dispatcher acted on: the key read, the click handed on and the view it went to.
struct INPUT_DONE {
  int keyed = 0;
  int key = 0;
  int clicked = 0;
  REGION_INFO click{};
  int click_mode = FILE_MODE;
};
// Records a step when the input changed the drum program.
void undo_after_input(const INPUT_DONE& done);
// Undoes the last step (redo 0) or redoes the last undone one (1), and shows the result.
void undo_command(int redo);

// The setup view.
void make_setup_line_text(int idx);
void make_setup_window_display();
void setup_window_click(int line, int x, int up);
