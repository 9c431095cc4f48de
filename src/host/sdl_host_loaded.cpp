// The SDL part loaded when it is first needed, so commands without a window never load SDL.
#include "module_load.h"
#include "sdl_host_factory.h"

namespace pc {

std::unique_ptr<CapturingHost> make_sdl_host(std::string& error) {
  using Entry = CapturingHost* (*)();
  static Entry entry = nullptr;
  if (!entry) {
    std::string why;
    entry = reinterpret_cast<Entry>(module_entry("grovik-sdl.so", "grovik_new_sdl_host", why));
    if (!entry) {
      error = "the window and speakers need grovik-sdl.so: " + why;
      return nullptr;
    }
  }
  return std::unique_ptr<CapturingHost>(entry());
}

}  // namespace pc
