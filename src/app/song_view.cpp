// The song view: the song script one line per measure, built from the pattern buttons, with
// lines inserted, deleted and appended at the cursor.
#include <cstdio>

#include "grvkern.h"
#include "grvmain.h"

void make_song_line_text(int idx) {
  if (idx < 0 || idx >= WINTEXT_LINES) return;
  char* line = wintext[idx];
  line[0] = '\0';
  if (idx < grvhdr.song_ttl) {
    const SONG_ENTRY& e = song[idx];
    // A line that plays no pattern of the program shows empty.
    if (e.songcode == 0 && e.param < MAX_PATTERNS)
      std::snprintf(line, WINTEXT_WIDTH + 1, "%3d %-10s", idx + 1, pattern[e.param].name);
  } else if (idx == 0 && grvhdr.song_ttl == 0) {
    std::snprintf(line, WINTEXT_WIDTH + 1, "(not yet programmed)");
  }
}

void make_song_window_display() {
  clear_window_text();
  for (int i = 0; i < MAX_SONG_LINES; ++i) make_song_line_text(i);
  // A name from a file may be longer than the 24 characters typed here; the header holds 30.
  char header[WINTEXT_WIDTH + 1];
  std::snprintf(header, sizeof header, "Song: %.24s", grvhdr.name);
  vid_display_new_window(grvhdr.song_ttl, header);
  vid_display_window_line(0);
}

void insert_script_line(int pos) {
  if (grvhdr.song_ttl >= MAX_SONG_LINES) {
    vid_message("Maximum song");
    return;
  }
  // The cursor can stand past the song after a Clear; the line is then added at the end.
  if (pos > grvhdr.song_ttl) pos = grvhdr.song_ttl;
  if (pos < 0) pos = 0;
  song_pos = static_cast<int16_t>(pos);
  for (int j = grvhdr.song_ttl - 1; j >= pos; --j) song[j + 1] = song[j];
  song[pos] = SONG_ENTRY{0, 0};
  ++grvhdr.song_ttl;
  vid_message("Measure inserted (REST)");
  dfile_saved = 0;
  make_song_window_display();
  vid_display_window_line(pos);
}

void delete_script_line(int pos) {
  if (grvhdr.song_ttl > 0) {
    if (pos < 0) pos = 0;
    for (int j = pos; j < grvhdr.song_ttl - 1; ++j) song[j] = song[j + 1];
    --grvhdr.song_ttl;
    if (grvhdr.song_ttl == 0)
      pos = 0;
    else if (pos >= grvhdr.song_ttl)
      pos = grvhdr.song_ttl - 1;
    song_pos = static_cast<int16_t>(pos);
    vid_message("Measure deleted");
    dfile_saved = 0;
  }
  vid_display_window_shrink();
  make_song_window_display();
  vid_display_window_line(pos);
}

int song_in_progress() {
  if (dsq_state == DSQ_INACTIVE) return 0;
  vid_message("Playback stopped for song edit");
  dsq_command(DSQ_INACTIVE, 0);
  return 1;
}

void song_window_click(int line) {
  vid_message("Editing Song");
  if (line < 0) return;
  if (line < grvhdr.song_ttl) {
    song_pos = static_cast<int16_t>(line);
  } else {
    if (grvhdr.song_ttl >= MAX_SONG_LINES) {
      vid_message("Maximum Song Length");
      return;
    }
    song_pos = grvhdr.song_ttl;
    song[song_pos] = SONG_ENTRY{0, 0};
    ++grvhdr.song_ttl;
  }
  if (dsq_state != DSQ_INACTIVE) dsq_command(DSQ_ACTIVE, song_pos);
  make_song_line_text(song_pos);
  vid_display_window_line(song_pos);
}

void song_assign_pattern(int p) {
  if (song_in_progress()) return;
  forced_pattern = static_cast<int16_t>(p);
  if (song_pos >= grvhdr.song_ttl) {
    if (grvhdr.song_ttl >= MAX_SONG_LINES) {
      vid_message("Maximum Song Length");
      return;
    }
    song_pos = grvhdr.song_ttl;
    ++grvhdr.song_ttl;
  }
  song[song_pos] = SONG_ENTRY{0, static_cast<uint8_t>(p)};
  make_song_line_text(song_pos);
  vid_display_window_line(song_pos);
  ++song_pos;
  vid_display_window_line(song_pos);
  dfile_saved = 0;
}
