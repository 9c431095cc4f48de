// What undo costs the input dispatcher: after every input it acts on, the program is compared
// with the one before; a change keeps a whole snapshot; Ctrl-Z and Ctrl-Y copy one back.
#include <benchmark/benchmark.h>

#include "grvkern.h"
#include "undo_history.h"

namespace {

void BM_UndoNoteNoChange(benchmark::State& state) {
  undo_begin();
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(undo_note(UNDO_STEP::CHANGE));
}
BENCHMARK(BM_UndoNoteNoChange);

// A change after every input, the history full: the oldest step goes, a new one is kept.
void BM_UndoNoteAChange(benchmark::State& state) {
  undo_begin();
  char c = 'A';
  for ([[maybe_unused]] auto _ : state) {
    pattern[1].name[0] = c = c == 'A' ? 'B' : 'A';
    benchmark::DoNotOptimize(undo_note(UNDO_STEP::PATTERN_NAME));
  }
}
BENCHMARK(BM_UndoNoteAChange);

void BM_UndoThenRedo(benchmark::State& state) {
  undo_begin();
  pattern[1].name[0] = static_cast<char>(pattern[1].name[0] == 'Z' ? 'Y' : 'Z');
  undo_note(UNDO_STEP::PATTERN_NAME);
  if (undo_depth() != 1) state.SkipWithError("no step to undo");
  for ([[maybe_unused]] auto _ : state) {
    undo_undo(nullptr);
    undo_redo(nullptr);
  }
}
BENCHMARK(BM_UndoThenRedo);

}  // namespace
