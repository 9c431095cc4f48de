// The command dispatcher behind every button, the button tables, the view switches with their
// lamps, the tempo and the song-view Clear.
#include <cstring>
#include <initializer_list>

#include "getkey.h"
#include "grvkern.h"
#include "grvmain.h"
#include "undo_history.h"

// clang-format off
const VID_BUTTON control1_buttons[13] = {
    {"Patterns", CMD_PATTERNS}, {"Play", CMD_PLAY},
    {"Song", CMD_SONG},         {"Loop", CMD_LOOP},
    {"Load", CMD_LOAD},         {"Stereo", CMD_STEREO},
    {"Save", CMD_SAVE},         {"Tempo", CMD_TEMPO},
    {"Config", CMD_CONFIG},     {"New", CMD_NEW},
    {"Quit", CMD_QUIT},         {"Default", CMD_DEFAULT},
    {nullptr, 0},
};
// Six faces and a null end mark. The view tables all have this shape, so that labelling one view
// overwrites each face the last view set; unused places are blank rather than left out.
const VID_BUTTON pattern_edit_buttons[7] = {
    {"Name", CMD_NAME}, {"Segments", CMD_SEGMENTS}, {"Copy", CMD_COPY}, {"Clear", CMD_CLEAR},
    {"", CMD_BLANK},    {"", CMD_BLANK},            {nullptr, 0},
};
const VID_BUTTON song_edit_buttons[7] = {
    {"Name", CMD_NAME}, {"Insert", CMD_INSERT}, {"Delete", CMD_DELETE}, {"Clear", CMD_CLEAR},
    {"", CMD_BLANK},    {"", CMD_BLANK},        {nullptr, 0},
};
const VID_BUTTON file_edit_buttons[7] = {
    {"", CMD_BLANK}, {"", CMD_BLANK}, {"", CMD_BLANK}, {"", CMD_BLANK},
    {"", CMD_BLANK}, {"", CMD_BLANK}, {nullptr, 0},
};
const VID_BUTTON setup_edit_buttons[7] = {
    {"", CMD_BLANK}, {"", CMD_BLANK}, {"", CMD_BLANK}, {"", CMD_BLANK},
    {"", CMD_BLANK}, {"", CMD_BLANK}, {nullptr, 0},
};
// clang-format on

namespace {

// Lamps of the first panel.
constexpr int LAMP_PATTERNS = 0, LAMP_PLAY = 1, LAMP_SONG = 2, LAMP_LOOP = 3, LAMP_LOAD = 4,
              LAMP_STEREO = 5, LAMP_TEMPO = 7, LAMP_CONFIG = 8;

// The longest pattern name a button face holds.
constexpr int BUTTON_NAME_MAX = 14;
// What a pattern or song name may hold.
constexpr int NAME_CHARACTERS = VC_LETTERS | VC_DIGITS | VC_PUNCTUATION | VC_SPACE;

void stop_playback() {
  dsq_command(DSQ_INACTIVE, 0);
}

void name_command() {
  if (mode == PATTERN_MODE) {
    // Name, label and window change only when vid_getstr reports an entry; otherwise the program
    // is not marked unsaved.
    if (vid_getstr("Pattern name: ", pattern[forced_pattern].name, BUTTON_NAME_MAX,
                   NAME_CHARACTERS)) {
      dfile_saved = 0;
      relabel_pattern(forced_pattern);
      make_pattern_window_display();
    }
  } else if (mode == SONG_MODE) {
    if (vid_getstr("Song name: ", grvhdr.name, 24, NAME_CHARACTERS)) {
      make_song_window_display();
      dfile_saved = 0;
    }
  }
}

void clear_command() {
  if (mode == SONG_MODE) {
    if (vid_yesto("Clear program?")) clear_program();
  } else if (mode == PATTERN_MODE) {
    if (vid_yesto("Clear pattern?")) {
      dsq_clear_pattern(forced_pattern);
      vid_button_text(PATTERN_REGION, forced_pattern, "");
      make_pattern_window_display();
      dfile_saved = 0;
    }
  }
}

void copy_command() {
  vid_message("Click on pattern button");
  const int target = vid_get_mouse(PATTERN_REGION, forced_pattern);
  // Pattern 0 is refused as a target, as are the source itself and anything outside the table, so
  // a copy never overwrites pattern 0.
  if (target == forced_pattern || target <= 0 || target >= MAX_PATTERNS) {
    vid_message("(not copied)");
    return;
  }
  // The copy comes before forced_pattern moves to the target, because until then it names the
  // source.
  dsq_copy_pattern(forced_pattern, static_cast<int16_t>(target));
  relabel_pattern(target);
  forced_pattern = static_cast<int16_t>(target);
  vid_message("Pattern copied");
  dsq_command(DSQ_FORCED_PATTERN, 0);
  dfile_saved = 0;
}

void new_command() {
  // The question is asked only when there are unsaved changes; answering no leaves everything as
  // it was.
  if (!dfile_saved && !vid_yesto("Clear without saving?")) return;
  stop_playback();
  dsq_reset();
  dsq_load_canned(DEFAULT_GRV);
  cfg.current_file[0] = '\0';
  // Starts at 1: pattern 0 keeps what the canned program put there, while the other patterns are
  // emptied.
  for (int i = 1; i < MAX_PATTERNS; ++i) {
    dsq_clear_pattern(static_cast<int16_t>(i));
    relabel_pattern(i);
  }
  // Set before the view switch, which hands forced_pattern to the sequencer and draws the window.
  forced_pattern = 0;
  goto_pattern_edit_mode();
  dfile_saved = 1;
  undo_mark_built_in();
}

// Unlike new_command, this keeps the canned program's patterns, so every button takes its name
// from them.
void default_command() {
  if (!dfile_saved && !vid_yesto("Reset without saving?")) return;
  stop_playback();
  dsq_load_canned(DEFAULT_GRV);
  cfg.current_file[0] = '\0';
  relabel_all_patterns();
  forced_pattern = 0;
  goto_pattern_edit_mode();
  dfile_saved = 1;
  undo_mark_built_in();
}

void quit_command() {
  if (!dfile_saved && !vid_yesto("Quit without saving program?")) return;
  vid_message("Exiting...");
  // Nothing ends here: quitting is only a mode, which the code that reads the mode has to act on.
  mode = QUIT;
}

void stereo_command(int on) {
  if (stereo_available) {
    cfg.stereo = static_cast<int16_t>(on);
    vid_message(cfg.stereo ? "Stereo on" : "Stereo off");
  } else {
    vid_message("Sound card does not support stereo");
    cfg.stereo = 0;
  }
  // The lamp follows the setting rather than the request: asking for stereo on a card without it
  // leaves the lamp dark.
  vid_set_button(&control1_region, LAMP_STEREO, cfg.stereo);
}

void song_edit_command(int insert) {
  // Script lines change only in the song view and while no song is in progress; otherwise the
  // button does nothing, without a message.
  if (mode != SONG_MODE || song_in_progress()) return;
  if (insert)
    insert_script_line(song_pos);
  else
    delete_script_line(song_pos);
}

void label_mode_buttons(const VID_BUTTON* table) {
  vid_button_textlist(CONTROL2_REGION, table);
}

}  // namespace

void relabel_pattern(int i) {
  if (i < 0 || i >= MAX_PATTERNS) return;
  // A name read from a file may fill its field without an end, or be longer than a face holds.
  char name[BUTTON_NAME_MAX + 1];
  // strncpy writes no end mark when the name has 14 characters or more, so the next line adds it.
  // A name of 16 characters shows its first 14.
  std::strncpy(name, pattern[i].name, BUTTON_NAME_MAX);
  name[BUTTON_NAME_MAX] = '\0';
  vid_button_text(PATTERN_REGION, i, name);
}

void relabel_all_patterns() {
  for (int i = 0; i < MAX_PATTERNS; ++i) relabel_pattern(i);
}

// Runs one command for a button. `on` tells the two ways of poking it apart: Loop and Stereo store
// it, Tempo takes it as up or down, and Play starts or stops by it. Most others act only when it
// is set, but Quit, Name, Segments, Insert, Delete and Copy ignore it.
void poke_command(int cmd, int on) {
  // Any nonzero value becomes 1, since Loop and Stereo store it as their setting.
  on = on ? 1 : 0;
  switch (cmd) {
    case CMD_PATTERNS:
      if (on) goto_pattern_edit_mode();
      break;
    case CMD_PLAY:
      // Off stops playback in every view. On starts the song at song_pos or the current pattern,
      // depending on the view; in the file and setup views it starts nothing.
      if (!on)
        stop_playback();
      else if (mode == SONG_MODE)
        dsq_command(DSQ_ACTIVE, song_pos);
      else if (mode == PATTERN_MODE)
        dsq_command(DSQ_FORCED_PATTERN, forced_pattern);
      break;
    case CMD_SONG:
      if (on) goto_song_mode();
      break;
    case CMD_LOOP:
      loop = static_cast<int16_t>(on);
      vid_message(loop ? "Looping on" : "Looping off");
      vid_set_button(&control1_region, LAMP_LOOP, loop);
      break;
    case CMD_LOAD:
      if (on) goto_filelist_mode();
      break;
    case CMD_STEREO:
      stereo_command(on);
      break;
    case CMD_SAVE:
      if (on) save_program();
      break;
    case CMD_TEMPO:
      vid_set_button(&control1_region, LAMP_TEMPO, 1);
      vid_message("Modifing tempo");
      // One step a poke. At 200 a step up asks for 201, which set_tempo refuses, so the tempo
      // stays.
      set_tempo(on ? grvhdr.tempo + 1 : grvhdr.tempo - 1);
      vid_set_button(&control1_region, LAMP_TEMPO, 0);
      break;
    case CMD_CONFIG:
      if (on) goto_setup_mode();
      break;
    case CMD_NEW:
      if (on) new_command();
      break;
    case CMD_QUIT:
      quit_command();
      break;
    case CMD_DEFAULT:
      if (on) default_command();
      break;
    case CMD_NAME:
      name_command();
      break;
    case CMD_CLEAR:
      if (on) clear_command();
      break;
    case CMD_SEGMENTS:
      if (mode == PATTERN_MODE) {
        dsq_inc_tableture(forced_pattern);
        make_pattern_window_display();
      }
      break;
    case CMD_INSERT:
      song_edit_command(1);
      break;
    case CMD_DELETE:
      song_edit_command(0);
      break;
    case CMD_COPY:
      if (mode == PATTERN_MODE) copy_command();
      break;
    // Blank buttons end up here and do nothing.
    default:
      break;
  }
}

void set_tempo(int new_tempo) {
  // Both 50 and 200 are allowed. A value outside is dropped, not clamped, and the tempo shown
  // stays as it was.
  if (new_tempo < 50 || new_tempo > 200) return;
  vid_message("Modifing tempo");
  grvhdr.tempo = static_cast<int16_t>(new_tempo);
  vid_display_tempo(grvhdr.tempo);
}

void set_mode_light() {
  // At most one view lamp is lit, so all four go out first. The Play, Loop, Stereo and Tempo lamps
  // are not views and are left alone.
  for (const int lamp : {LAMP_PATTERNS, LAMP_SONG, LAMP_LOAD, LAMP_CONFIG})
    vid_set_button(&control1_region, lamp, 0);
  switch (mode) {
    case PATTERN_MODE:
      vid_set_button(&control1_region, LAMP_PATTERNS, 1);
      break;
    case SONG_MODE:
      vid_set_button(&control1_region, LAMP_SONG, 1);
      break;
    case FILE_MODE:
      vid_set_button(&control1_region, LAMP_LOAD, 1);
      break;
    case SETUP_MODE:
      vid_set_button(&control1_region, LAMP_CONFIG, 1);
      break;
    default:
      break;
  }
}

void goto_pattern_edit_mode() {
  vid_message("Patterns");
  // The mode must be set before set_mode_light, which picks the lamp from it.
  mode = PATTERN_MODE;
  set_mode_light();
  current_instidx = 0;
  dsq_command(DSQ_FORCED_PATTERN, forced_pattern);
  make_pattern_window_display();
  vid_display_window_line(0);
  label_mode_buttons(pattern_edit_buttons);
}

void goto_song_mode() {
  vid_message("Patterns for song");
  mode = SONG_MODE;
  set_mode_light();
  // Each entry starts at the top of the song; the window line below is drawn from song_pos, so it
  // is reset first.
  song_pos = 0;
  // An empty song has nothing to play, so the sequencer is not started for it.
  if (grvhdr.song_ttl > 0) dsq_command(DSQ_ACTIVE, 0);
  make_song_window_display();
  vid_display_window_line(song_pos);
  label_mode_buttons(song_edit_buttons);
}

// Unlike the pattern and song views, this one sends the sequencer no command of its own.
void goto_filelist_mode() {
  vid_message("Drum files");
  mode = FILE_MODE;
  set_mode_light();
  make_file_window_display();
  label_mode_buttons(file_edit_buttons);
}

void goto_setup_mode() {
  vid_message("Instrument Layout");
  mode = SETUP_MODE;
  set_mode_light();
  current_instidx = 0;
  make_setup_window_display();
  vid_display_window_line(0);
  label_mode_buttons(setup_edit_buttons);
}

int clear_program() {
  // With no song this returns before playback is stopped or the file name forgotten. The result is
  // 1 either way, so it does not tell a caller whether anything was cleared.
  if (grvhdr.song_ttl == 0) {
    vid_message("No Song");
    return 1;
  }
  stop_playback();
  cfg.current_file[0] = '\0';
  dsq_clear_song();
  // Drawn whatever the mode is; clear_command calls this only in the song view.
  make_song_window_display();
  vid_message("Song cleared");
  return 1;
}
