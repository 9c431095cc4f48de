// grvtool midi IN OUT.mid [--pattern N|NAME] [--loops N] [--keys sound|stored]
//                         [--velocity sqrt|linear] [--note-length slice|short] [--exact-tempo]
//
// A Standard MIDI File of what render with the same choices plays (the exports' MIDI writer).
#include "midi.h"

#include <cstdio>
#include <string>
#include <vector>

#include "grvtool.h"
#include "outfile.h"

// Options are checked first, then the program is loaded, and only then is the output opened, so a
// mistake in the first two leaves the target untouched.
int cmd_midi(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  if (const int status = choose_kit(args, "midi")) {
    return status;
  }
  // midi's own choices first; the rest are those it shares with render.
  MIDI_OPTIONS options;
  std::vector<std::string> shared;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    // Refused here, since the shared parser below also serves render, which takes both.
    if (a == "--stereo" || a == "--config") {
      return usage_error("midi");
    }
    // ++i consumes the value as well. As the last word, --keys has no value and goes to the shared
    // parser with everything else not recognized here.
    if (a == "--keys" && has_value) {
      if (!parse_midi_keys(args[++i].c_str(), options.keys)) {
        return fail("--keys takes sound (General MIDI's keys for the toms) or stored");
      }
    } else if (a == "--velocity" && has_value) {
      if (!parse_midi_velocity(args[++i].c_str(), options.velocity)) {
        return fail("--velocity takes sqrt (127 x the root of volume / 127) or linear");
      }
    } else if (a == "--note-length" && has_value) {
      if (!parse_midi_note_length(args[++i].c_str(), options.length)) {
        return fail("--note-length takes slice (to the next slice) or short (a 64th)");
      }
    } else if (a == "--exact-tempo") {
      options.exact_tempo = true;
    } else {
      shared.push_back(a);
    }
  }
  PROGRAM_CHOICES choices;
  // The 2 is for IN and OUT, read below as files[0] and files[1].
  if (const int status = parse_program_choices(shared, "midi", 2, choices)) {
    return status;
  }
  const std::vector<std::string>& files = choices.files;
  const ToolPc pc;
  // The || stops at the first step that fails, so each step runs only after those before it have
  // succeeded.
  if (!kernel_up() || !load_program(files[0]) || !apply_pattern_choice(choices) ||
      !check_playable(files[0], choices.req)) {
    return EXIT_FAIL;
  }
  OutFile file;
  std::string problem;
  if (!file.open(files[1], problem)) {
    return fail(cannot_write(files[1], problem));
  }
  MIDI_RESULT result;
  EXPORT_ERROR error;
  // The export writes into the temporary, which is dropped on failure.
  if (!midi_export(choices.req, options, file, result, error)) {
    file.discard();
    return export_fail(error, files[0], files[1]);
  }
  if (!file.commit(problem)) {
    return fail(cannot_write(files[1], problem));
  }
  // Printed only after commit, when the file has its name.
  std::printf("%s: %llu notes, %u ticks (%u a beat)\n", files[1].c_str(),
              static_cast<unsigned long long>(result.notes), result.ticks, MIDI_TICKS_PER_BEAT);
  return EXIT_OK;
}
