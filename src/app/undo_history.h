// Undo and redo of the drum program, beside the program: whole snapshots of the program tables
// (header, patterns, song) taken around each input that changed them. Nothing is written to disk.
#pragma once

#include <cstdint>

#include "grvtypes.h"

// What a step changed, for the message line.
enum class UNDO_STEP : uint8_t {
  CHANGE,
  HIT_ADDED,
  HIT_LOUDER,
  HIT_SOFTER,
  HIT_REMOVED,
  ROW_WIPED,
  PATTERN_COPIED,
  PATTERN_CLEARED,
  SONG_CLEARED,
  PATTERN_NAME,
  SONG_NAME,
  SEGMENTS,
  MEASURE_WRITTEN,
  MEASURE_INSERTED,
  MEASURE_DELETED,
  MEASURE_ADDED,
  TEMPO,
  NEW_PROGRAM,
  DEFAULT_PROGRAM,
  LOAD,
};

// "row wiped": what the step did, in a few words.
const char* undo_step_text(UNDO_STEP step);
// The steps whose command stopped playback (they reload or empty the whole program); undoing or
// redoing one stops it too.
bool undo_step_stops_playback(UNDO_STEP step);

// The drum program as one value: the kernel's header, pattern and song tables.
struct PROGRAM_TABLES {
  GRVHDR hdr;
  PATTERN pattern[MAX_PATTERNS + 1];
  SONG_ENTRY song[MAX_SONG_LINES + 1];
};
void program_take(PROGRAM_TABLES& t);
void program_put(const PROGRAM_TABLES& t);
// Whether two programs hold the same drum file: the header, each pattern but its stored size
// (a save recomputes it) and the hits in use, the song lines in use.
bool program_same(const PROGRAM_TABLES& a, const PROGRAM_TABLES& b);

inline constexpr int UNDO_STEPS = 256;  // the most steps kept; the oldest go first

// Forgets every step; the program as it is now counts as saved.
void undo_begin();
// The program now equals the file just saved or loaded: it is the saved one from now on.
void undo_mark_file();
// The program is one New or Default made: nothing is lost in leaving it either.
void undo_mark_built_in();
// After an input was acted on: if the program changed, records the step (a tempo change right
// after a tempo step joins it) and drops the steps that could have been redone. 1 when a step was
// recorded or joined.
int undo_note(UNDO_STEP step);
// The program as the last recorded input left it: the state before the input being noted.
const PROGRAM_TABLES& undo_before();
// Restore the program before the last step, or after the last undone one. 0 when there is none;
// otherwise *step is the step undone or redone. The `current_file` follows a step that changed it.
int undo_undo(UNDO_STEP* step);
int undo_redo(UNDO_STEP* step);
// The step the next undo (redo 0) or redo (1) would cross; CHANGE when there is none.
UNDO_STEP undo_next(int redo);
int undo_depth();
int redo_depth();
// Whether the program equals one that counts as saved: the file last saved or loaded, or the
// program as start-up, New or Default left it.
int undo_program_saved();
