// The undo history: each step keeps the whole program on the other side of it, so a step
// restores the program exactly, whichever view is open. A few dozen kilobytes a step at most.
#include "undo_history.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <vector>

#include "grvkern.h"

namespace {

constexpr std::size_t FILE_NAME_SIZE = sizeof cfg.current_file;

struct STEP {
  UNDO_STEP what;
  PROGRAM_TABLES other;  // the program before the step (undo side) or after it (redo side)
  char file_before[FILE_NAME_SIZE];
  char file_after[FILE_NAME_SIZE];
};

struct HISTORY {
  std::deque<STEP> undo;
  std::deque<STEP> redo;
  PROGRAM_TABLES shadow{};  // the program as the last noted input left it
  char shadow_file[FILE_NAME_SIZE] = "";
  PROGRAM_TABLES now{};  // the program being looked at (kept off the stack: it is large)
  // The programs that count as saved: the file last saved or loaded, and those start-up, New
  // and Default made (always the same few).
  bool have_file = false;
  PROGRAM_TABLES file{};
  std::vector<PROGRAM_TABLES> built_in;
  bool tempo_run = false;  // the last step is a tempo step that further tempo clicks join
};

HISTORY& history() {
  static HISTORY h;
  return h;
}

constexpr std::size_t PATTERN_HEAD = offsetof(PATTERN, hit) - offsetof(PATTERN, name);

bool pattern_same(const PATTERN& a, const PATTERN& b) {
  if (std::memcmp(a.name, b.name, PATTERN_HEAD) != 0) return false;
  const auto hits = static_cast<std::size_t>(std::clamp<int>(a.hit_ttl, 0, MAX_HITS));
  return std::memcmp(a.hit, b.hit, hits * sizeof(HIT)) == 0;
}

bool same_file_name(const char* a, const char* b) {
  return std::strncmp(a, b, FILE_NAME_SIZE) == 0;
}

void copy_file_name(char* to, const char* from) {
  std::memcpy(to, from, FILE_NAME_SIZE);
  to[FILE_NAME_SIZE - 1] = '\0';
}

// Moves the last step of `from` across: the program goes back to the step's other side, and the
// step keeps the program as it was for the way back.
int cross(std::deque<STEP>& from, std::deque<STEP>& to, bool undoing, UNDO_STEP* what) {
  HISTORY& h = history();
  if (from.empty()) return 0;
  STEP& s = from.back();
  to.emplace_back();
  STEP& back = to.back();
  back.what = s.what;
  program_take(back.other);
  copy_file_name(back.file_before, s.file_before);
  copy_file_name(back.file_after, s.file_after);
  program_put(s.other);
  if (!same_file_name(s.file_before, s.file_after))
    copy_file_name(cfg.current_file, undoing ? s.file_before : s.file_after);
  if (what != nullptr) *what = s.what;
  from.pop_back();
  program_take(h.shadow);
  copy_file_name(h.shadow_file, cfg.current_file);
  h.tempo_run = false;
  return 1;
}

}  // namespace

const char* undo_step_text(UNDO_STEP step) {
  switch (step) {
    case UNDO_STEP::HIT_ADDED:
      return "hit added";
    case UNDO_STEP::HIT_LOUDER:
      return "hit louder";
    case UNDO_STEP::HIT_SOFTER:
      return "hit softer";
    case UNDO_STEP::HIT_REMOVED:
      return "hit removed";
    case UNDO_STEP::ROW_WIPED:
      return "row wiped";
    case UNDO_STEP::PATTERN_COPIED:
      return "pattern copied";
    case UNDO_STEP::PATTERN_CLEARED:
      return "pattern cleared";
    case UNDO_STEP::SONG_CLEARED:
      return "song cleared";
    case UNDO_STEP::PATTERN_NAME:
      return "pattern name";
    case UNDO_STEP::SONG_NAME:
      return "song name";
    case UNDO_STEP::SEGMENTS:
      return "segments";
    case UNDO_STEP::MEASURE_WRITTEN:
      return "measure written";
    case UNDO_STEP::MEASURE_INSERTED:
      return "measure inserted";
    case UNDO_STEP::MEASURE_DELETED:
      return "measure deleted";
    case UNDO_STEP::MEASURE_ADDED:
      return "measure added";
    case UNDO_STEP::TEMPO:
      return "tempo";
    case UNDO_STEP::NEW_PROGRAM:
      return "new program";
    case UNDO_STEP::DEFAULT_PROGRAM:
      return "default program";
    case UNDO_STEP::LOAD:
      return "load";
    case UNDO_STEP::CHANGE:
      break;
  }
  return "edit";
}

bool undo_step_stops_playback(UNDO_STEP step) {
  return step == UNDO_STEP::NEW_PROGRAM || step == UNDO_STEP::DEFAULT_PROGRAM ||
         step == UNDO_STEP::LOAD;
}

void program_take(PROGRAM_TABLES& t) {
  t.hdr = grvhdr;
  std::memcpy(t.pattern, pattern, sizeof t.pattern);
  std::memcpy(t.song, song, sizeof t.song);
}

// One copy with no interrupt point in it: the mixer sees the program before or after, never
// half of it, and every value in it was once the live program's.
void program_put(const PROGRAM_TABLES& t) {
  grvhdr = t.hdr;
  std::memcpy(pattern, t.pattern, sizeof t.pattern);
  std::memcpy(song, t.song, sizeof t.song);
}

bool program_same(const PROGRAM_TABLES& a, const PROGRAM_TABLES& b) {
  if (std::memcmp(&a.hdr, &b.hdr, sizeof a.hdr) != 0) return false;
  for (int i = 0; i <= MAX_PATTERNS; ++i)
    if (!pattern_same(a.pattern[i], b.pattern[i])) return false;
  const auto lines = static_cast<std::size_t>(std::clamp<int>(a.hdr.song_ttl, 0, MAX_SONG_LINES));
  return std::memcmp(a.song, b.song, lines * sizeof(SONG_ENTRY)) == 0;
}

void undo_begin() {
  HISTORY& h = history();
  h.undo.clear();
  h.redo.clear();
  program_take(h.shadow);
  copy_file_name(h.shadow_file, cfg.current_file);
  h.have_file = false;
  h.built_in.assign(1, h.shadow);
  h.tempo_run = false;
}

void undo_mark_file() {
  HISTORY& h = history();
  program_take(h.file);
  h.have_file = true;
  h.tempo_run = false;
}

void undo_mark_built_in() {
  HISTORY& h = history();
  program_take(h.now);
  h.tempo_run = false;
  for (const PROGRAM_TABLES& b : h.built_in)
    if (program_same(b, h.now)) return;
  // Start-up, New and Default each make one program; a few places are enough.
  if (h.built_in.size() >= 4) h.built_in.erase(h.built_in.begin() + 1);
  h.built_in.push_back(h.now);
}

const PROGRAM_TABLES& undo_before() {
  return history().shadow;
}

int undo_note(UNDO_STEP step) {
  HISTORY& h = history();
  PROGRAM_TABLES& now = h.now;
  program_take(now);
  if (program_same(h.shadow, now)) {
    h.shadow = now;  // a save recomputes the stored sizes; the rest is as it was
    copy_file_name(h.shadow_file, cfg.current_file);
    return 0;
  }
  h.redo.clear();
  if (step == UNDO_STEP::TEMPO && h.tempo_run && !h.undo.empty() &&
      h.undo.back().what == UNDO_STEP::TEMPO) {
    // A run of tempo clicks is one step; clicks that come back to where it began undo nothing.
    copy_file_name(h.undo.back().file_after, cfg.current_file);
    if (program_same(h.undo.back().other, now)) {
      h.undo.pop_back();
      h.tempo_run = false;
    }
    h.shadow = now;
    copy_file_name(h.shadow_file, cfg.current_file);
    return 1;
  }
  if (h.undo.size() >= static_cast<std::size_t>(UNDO_STEPS)) h.undo.pop_front();
  h.undo.emplace_back();
  STEP& s = h.undo.back();
  s.what = step;
  s.other = h.shadow;
  copy_file_name(s.file_before, h.shadow_file);
  copy_file_name(s.file_after, cfg.current_file);
  h.shadow = now;
  copy_file_name(h.shadow_file, cfg.current_file);
  h.tempo_run = step == UNDO_STEP::TEMPO;
  return 1;
}

int undo_undo(UNDO_STEP* step) {
  HISTORY& h = history();
  return cross(h.undo, h.redo, true, step);
}

int undo_redo(UNDO_STEP* step) {
  HISTORY& h = history();
  return cross(h.redo, h.undo, false, step);
}

UNDO_STEP undo_next(int redo) {
  const std::deque<STEP>& steps = redo ? history().redo : history().undo;
  return steps.empty() ? UNDO_STEP::CHANGE : steps.back().what;
}

int undo_depth() {
  return static_cast<int>(history().undo.size());
}

int redo_depth() {
  return static_cast<int>(history().redo.size());
}

int undo_program_saved() {
  HISTORY& h = history();
  program_take(h.now);
  if (h.have_file && program_same(h.file, h.now)) return 1;
  for (const PROGRAM_TABLES& b : h.built_in)
    if (program_same(b, h.now)) return 1;
  return 0;
}
