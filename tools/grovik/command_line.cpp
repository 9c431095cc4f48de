/*
 * Decides from the arguments alone whether the drum machine runs at all. grovik_command_line
 * compares a single argument with two exact words and prints the answer on standard output;
 * anything else ends in the usage line on standard error. main calls it before it looks at the kit
 * or makes a host, and goes on only for a negative result, so nothing here may count on either.
 */
#include "command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "standard_pc.h"

#ifndef GROVIK_VERSION
#error "GROVIK_VERSION: the project's version"
#endif

namespace {

// Shared by the help text and the refusal, so the two cannot drift apart.
constexpr const char* USAGE = "usage: grovik [--help | --version]";

void help() {
  const std::string data = pc::default_data_dir();
  // The arguments fill the three %s in order: usage line, version, SOUND's default directory, or
  // words in its place when that is empty. A literal percent sign added here must be written %%.
  std::printf(
      "%s\n\n"
      "GROVIK %s Drum Machine: drum patterns edited on a grid, songs arranged from them,\n"
      "played through a Sound Blaster of its own. It takes no arguments: the drum files it\n"
      "lists (*.GRV) are those of the current directory, where it keeps its settings in\n"
      "GROVIK.CFG. See grovik(6).\n\n"
      "Environment:\n"
      "  BLASTER          the card as the program is told it (default A220 I5 D1 T4)\n"
      "  SOUND            the directory whose DRV folder holds CT-VOICE.DRV and AUXDRV.DRV\n"
      "                   (default %s)\n"
      "  GROVIK_CARD      the card installed in the PC, in BLASTER's syntax, or none\n"
      "                   (default A220 I5 D1 T4: a Sound Blaster Pro)\n"
      "  GROVIK_SCRIPT    run on the scripted host from this file: no window, no sound\n"
      "                   device, a virtual clock\n"
      "  GROVIK_CAPTURE   record everything the card played into this WAV file\n"
      "  GROVIK_KIT       play the instruments of this kit file (.KIT, grvtool kit build)\n"
      "                   in place of the built-in ones\n"
      "  GROVIK_AUDIO     jack: the sound, notes and MIDI clock to the JACK client grovik\n"
      "                   (ports left, right, midi_out); sdl (default): SDL's audio device\n"
      "  GROVIK_JACK_TRANSPORT  1: with JACK, lead the transport while the program plays\n"
      "  SDL_VIDEODRIVER  the SDL video driver (x11, wayland, dummy ...)\n"
      "  SDL_AUDIODRIVER  the SDL audio driver (pulseaudio, pipewire, alsa, dummy ...)\n"
      "  SDL_RENDER_DRIVER  the SDL renderer of the window (opengl, software ...)\n\n"
      "Exit status: 0 after an ordinary run, 1 when the sound card or the screen could not\n"
      "be set up, 2 for a wrong command line, a script that cannot be run, a capture\n"
      "that cannot be written or a kit that is refused.\n",
      USAGE, GROVIK_VERSION, data.empty() ? "none: the program's place is unknown" : data.c_str());
}

}  // namespace

int grovik_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return -1;
  // The count must be exactly 2: `grovik --help --version` has argc 3, matches neither option and
  // returns 2.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    help();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("grovik %s\n", GROVIK_VERSION);
    return 0;
  }
  std::fprintf(stderr, "%s\n", USAGE);
  return 2;
}
