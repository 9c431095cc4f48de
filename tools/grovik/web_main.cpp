// grovik in a web page: the drum machine on the PC it expects, built on the browser host (real
// time, or the script the page was opened with). The page has mounted the folder kept in the
// browser's storage as C:\GROVIK, the current directory; the card's drivers are in C:\SBPRO\DRV,
// where SOUND points, as a Sound Blaster's set-up leaves them.
#include <cstdio>
#include <memory>
#include <string>

#include "graphics_console.h"
#include "grvmain.h"
#include "page_calls.h"
#include "standard_pc.h"
#include "web_host.h"

int main() {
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
