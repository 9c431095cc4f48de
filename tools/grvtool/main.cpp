// grvtool: drum files from the shell.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grvtool.h"

namespace {

// clang-format off
const SUBCOMMAND subcommands[] = {
  {"info",    "FILE", "show a drum file (header, patterns in use, song lines) or a kit file",
              cmd_info},
  {"builtin", "intro|default|bye OUT", "write a built-in program as a drum file", cmd_builtin},
  {"render",  "IN OUT.wav [--pattern N|NAME] [--loops N] [--stereo] [--config FILE] [--tail]\n"
              "                      [--rate HZ] [--format u8|s16|s24|f32] [--exact-tempo] [--gain DB]\n"
              "                      [--kit FILE]",
              "play a drum file (or builtin:NAME) through the mixing engine into a WAV file",
              cmd_render},
  {"midi",    "IN OUT.mid [--pattern N|NAME] [--loops N] [--keys sound|stored]\n"
              "                      [--velocity sqrt|linear] [--note-length slice|short] [--exact-tempo]\n"
              "                      [--kit FILE]",
              "what render plays, as a Standard MIDI File on the percussion channel", cmd_midi},
  {"play",    "IN [--pattern N|NAME] [--loops N] [--stereo] [--config FILE] [--jack] [--kit FILE]",
              "play a drum file (or builtin:NAME) through the sound card to the speakers, or to\n"
              "      JACK with its notes and MIDI clock", cmd_play},
  {"grid",    "IN [--pattern N|NAME] [--kit FILE]",
              "print a drum file's patterns, names, song and tempo as a text grid", cmd_grid},
  {"compile", "GRIDFILE OUT.GRV", "write a drum file from a text grid", cmd_compile},
  {"kit",     "DIR | export DIR [--kit FILE] | build LIST OUT.KIT",
              "the built-in kit's instruments as DIR/KEY.wav as played; export: every sample of\n"
              "      the kit in use as DIR/KEY.wav and the list DIR/kit.txt; build: a kit file from a\n"
              "      list of sound files", cmd_kit},
  {"demo",    "", "render the default program's \"Rock 1\" pattern to a WAV file", cmd_demo},
  {"screens", "DIR|--window",
              "the intro, main, question and farewell screens as PNG, or in the window",
              cmd_screens},
};
// clang-format on

void help() {
  // Goes to standard output even when main calls it for a missing command; only the exit status
  // then marks the misuse.
  std::printf("usage: grvtool COMMAND ARGS...\n\n");
  // Printed from the table that main searches, so a new entry is listed and can be run at once.
  // The long text below does not follow the table and has to be kept in step by hand. Usages that
  // span several lines carry their own indentation in the table.
  for (const SUBCOMMAND& s : subcommands) {
    std::printf("  grvtool %s %s\n      %s\n", s.name, s.usage, s.summary);
  }
  // Has its own line because main tests for it directly and the table has no entry for it.
  std::printf("  grvtool --version\n      print the version\n");
  // This text is itself the format string, with no arguments after it: a percent sign added here
  // must be doubled.
  std::printf(
      "\nrender plays the song from its first line, once; --pattern N plays pattern N (0 to 39)\n"
      "instead, and --pattern NAME the pattern of that name, in any case (grvtool info lists\n"
      "them); --loops N plays it N times (1 to 1000); --stereo mixes in stereo; --config FILE\n"
      "takes volumes, pans, voices and stereo from a configuration file (else the defaults;\n"
      "no file is written). Output: 8-bit unsigned PCM, 10,000 frames per second, the program's\n"
      "own mix. --tail lets the hits still sounding after the last slice ring to their ends.\n"
      "--rate HZ (8000 to 192000) or --format u8|s16|s24|f32 make a studio render instead: the\n"
      "same hits mixed in floating point, one gain for the whole render (said at the end) that\n"
      "keeps it below full scale, resampled with the SoX resampler at very high quality;\n"
      "--rate alone writes s24, --format alone keeps 10000 Hz. --exact-tempo (studio) puts the\n"
      "slices at the exact times of the program's tempo instead of the mixer's whole frames;\n"
      "--gain DB (studio) is one fixed gain instead: samples it takes past full scale are\n"
      "clipped and counted.\n"
      "\nmidi writes General MIDI's keys for the kit's toms (--keys stored: the file's own),\n"
      "velocity 127 x the root of volume / 127 (--velocity linear: the volume), notes that last\n"
      "their slice (--note-length short: a 64th), and the mixer's tempo (--exact-tempo: one tempo\n"
      "event, the program's tempo exactly).\n"
      "\n--kit FILE (render, midi, play, grid, kit export) plays the instruments of a kit file\n"
      "in place of the built-in ones; without it, GROVIK_KIT=FILE does (the option wins). Hits\n"
      "whose key the kit lacks play nothing. kit build reads lines KEY \"NAME\" FILE [gain=DB]\n"
      "[normalize] [trim] (# comments; FILE relative to the list's folder, any sound libsndfile\n"
      "reads), see grvtool(1).\n");
}

}  // namespace

// Picks the command from argv[1]; the status its function returns becomes the exit status of the
// process.
int main(int argc, char** argv) {
  // A file-size limit makes a write fail (EFBIG, said as the reason) instead of ending grvtool.
  std::signal(SIGXFSZ, SIG_IGN);
  // Must come before argv[1] is read: with no arguments that pointer is null, and a std::string
  // cannot be built from it.
  if (argc < 2) {
    help();
    return EXIT_USAGE;
  }
  // As a std::string, so that == below compares the text and not the pointers.
  const std::string name = argv[1];
  // Help that was asked for is a success, while the same text for a missing command returns
  // EXIT_USAGE, so a script can tell the two apart. These words are tested before the table, so an
  // entry named help would never be reached.
  if (name == "--help" || name == "-h" || name == "help") {
    help();
    return EXIT_OK;
  }
  if (name == "--version") {
    std::printf("grvtool %s\n", GROVIK_VERSION);
    return EXIT_OK;
  }
  // The match is exact and minds case: "Play" or "pla" falls through to the error below. The first
  // match wins, so names in the table must differ.
  for (const SUBCOMMAND& s : subcommands) {
    if (name == s.name) {
      // The command gets only what follows its name: for "grvtool compile a.txt b.grv" that is
      // a.txt and b.grv. With nothing after the name both pointers are equal and the vector is
      // empty, so checking the number of arguments is left to the command.
      return s.run(std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  // Sent to stderr so that the message stays out of a redirected or piped output.
  std::fprintf(stderr, "grvtool: unknown command %s (see grvtool --help)\n", name.c_str());
  return EXIT_USAGE;
}
