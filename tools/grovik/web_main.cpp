// grovik in a web page: the drum machine on the PC it expects, built on the browser host (real
// time, or the script the page was opened with). The page has mounted the folder kept in the
// browser's storage as C:\GROVIK, the current directory; the card's drivers are in C:\SBPRO\DRV,
// where SOUND points, as a Sound Blaster's set-up leaves them.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "graphics_console.h"
#include "grvmain.h"
#include "kit_choice.h"
#include "page_calls.h"
#include "standard_pc.h"
#include "web_host.h"

namespace {

// The kit the page chose, as a path in the page's file system: C:\GROVIK\NAME.KIT is
// /GROVIK/NAME.KIT. A kit that is refused leaves the built-in kit playing, and the line says why.
void use_page_kit() {
  char* chosen = grovik_page_kit();
  if (chosen == nullptr) return;
  std::string path(chosen);
  std::free(chosen);
  const std::string drive = "C:";
  if (path.rfind(drive, 0) == 0) path.erase(0, drive.size());
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos) return;
  if (std::string why; !kitfile::use_kit_file(path, why))
    std::fprintf(stderr, "grovik: kit %s: %s; the built-in kit plays\n", path.c_str(), why.c_str());
}

}  // namespace

int main() {
  use_page_kit();
  std::string error;
  std::unique_ptr<pc::Host> host = pc::make_web_host(error);
  if (!host) {
    std::fprintf(stderr, "grovik: %s\n", error.c_str());
    grovik_page_ended(2);
    return 2;
  }
  int status = 0;
  {
    pc::PcOptions options;
    // A browser has no environment of its own: DOS has its defaults, BLASTER and SOUND.
    options.environment = std::vector<std::string>{};
    options.data_dir = "/SBPRO";
    options.start_dir = "/GROVIK";
    pc::Pc pc(host.get(), options);
    pc::Console console;
    console.install(pc.machine);
    status = grovik_main();
    std::fflush(stdout);
  }
  host.reset();
  grovik_page_ended(status);
  return status;
}
