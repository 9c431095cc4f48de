// grvtool midi IN OUT.mid [--pattern N] [--loops N]
//
// A Standard MIDI File of what render with the same choices plays (the exports' MIDI writer).
#include "midi.h"

#include <cstdio>
#include <string>
#include <vector>

#include "grvtool.h"
#include "outfile.h"

int cmd_midi(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--stereo" || a == "--config") {
      return usage_error("midi");
    }
  }
  PROGRAM_CHOICES choices;
  if (const int status = parse_program_choices(args, "midi", 2, choices)) {
    return status;
  }
  const std::vector<std::string>& files = choices.files;
  const ToolPc pc;
  if (!kernel_up() || !load_program(files[0]) || !apply_pattern_choice(choices) ||
      !check_playable(files[0], choices.req)) {
    return EXIT_FAIL;
  }
  OutFile file;
  std::string problem;
  if (!file.open(files[1], problem)) {
    return fail(cannot_write(files[1], problem));
  }
  const MIDI_OPTIONS options = midi_file_options();
  MIDI_RESULT result;
  EXPORT_ERROR error;
  if (!midi_export(choices.req, options, file, result, error)) {
    file.discard();
    return export_fail(error, files[0], files[1]);
  }
  if (!file.commit(problem)) {
    return fail(cannot_write(files[1], problem));
  }
  std::printf("%s: %llu notes, %u ticks (%u a beat)\n", files[1].c_str(),
              static_cast<unsigned long long>(result.notes), result.ticks, MIDI_TICKS_PER_BEAT);
  return EXIT_OK;
}
