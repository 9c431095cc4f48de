// grovik: the drum machine on the PC it expects, built on the host the environment chooses
// (the SDL window and speakers, the speakers' part through JACK with GROVIK_AUDIO=jack, or the
// scripted host with GROVIK_SCRIPT), with the kit that GROVIK_KIT names in the program image,
// else the built-in one.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "command_line.h"
#include "dos_names.h"
#include "graphics_console.h"
#include "grvkern.h"
#include "grvmain.h"
#include "kit_choice.h"
#include "make_host.h"
#include "player_link.h"
#include "standard_pc.h"

int main(int argc, char** argv) {
  if (const int status = grovik_command_line(argc, argv); status >= 0) return status;
  // A kit is checked whole before anything of the program runs: refused, nothing is written.
  // Its name is found as the program finds files: as written, else without regard to case.
  const char* kit = std::getenv("GROVIK_KIT");
  const std::string found =
      kit != nullptr && kit[0] != '\0' ? pc::dos_match_host_path(kit).string() : "";
  if (const std::string why = kitfile::use_kit_named(kit, found); !why.empty()) {
    std::fprintf(stderr, "grovik: %s\n", why.c_str());
    return 2;
  }
  std::string error;
  pc::PlayLink* link = nullptr;
  std::unique_ptr<pc::Host> host = pc::make_host(error, link);
  if (!host) {
    std::fprintf(stderr, "grovik: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  {
    pc::Pc pc(host.get());
    pc::Console console;
    console.install(pc.machine);
    // JACK's notes and clock hear the player's stream for the whole run.
    std::unique_ptr<PLAYER_LINK> player_link;
    if (link) {
      player_link = std::make_unique<PLAYER_LINK>(*link);
      dsq_listen(player_link.get());
    }
    status = grovik_main();
    dsq_listen(nullptr);
    std::fflush(stdout);
    // The program ignores a settings file it could not write; the user hears of it here.
    if (*dsq_cfg_errmsg())
      std::fprintf(stderr, "grovik: settings not saved: %s\n", dsq_cfg_errmsg());
  }
  // The capture is closed with the PC; one that could not be written is a failed run.
  if (pc::capture_failed(*host) && status == 0) status = 1;
  return status;
}
