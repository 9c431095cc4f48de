// The SDL host as the host layer reaches it: through this one call, so that only what shows a
// window or plays to the speakers brings SDL in. grovik links the SDL part; grvtool loads it only
// for the commands that need it (play, screens --window).
#pragma once

#include <memory>
#include <string>

#include "capturing_host.h"

namespace pc {

// Null, with a readable reason, when the SDL part cannot be had.
std::unique_ptr<CapturingHost> make_sdl_host(std::string& error);

}  // namespace pc

// The SDL part's entry point, by a plain name so that a loader can find it.
extern "C" pc::CapturingHost* grovik_new_sdl_host();
