// The SDL part linked into the program: the host is made directly.
#include "sdl_host.h"
#include "sdl_host_factory.h"

extern "C" pc::CapturingHost* grovik_new_sdl_host() {
  return new pc::SdlHost();
}

namespace pc {

std::unique_ptr<CapturingHost> make_sdl_host(std::string& /*error*/) {
  return std::unique_ptr<CapturingHost>(grovik_new_sdl_host());
}

}  // namespace pc
