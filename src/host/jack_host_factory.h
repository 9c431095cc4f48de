// The JACK host as the host layer reaches it: a module of its own (grovik-jack.so), loaded only
// when a command asks for JACK, so that nothing else links JACK. It wraps the host that shows the
// window and reads the keys, and takes the speakers' part over from it.
#pragma once

#include <memory>
#include <string>

#include "capturing_host.h"
#include "play_link.h"

namespace pc {

// A JACK host around `inner`, or null with a readable reason (no server, no module), `inner`
// then left as it was. `link` is where the player's stream is to be told.
std::unique_ptr<CapturingHost> make_jack_host(std::unique_ptr<CapturingHost>& inner,
                                              PlayLink*& link, std::string& error);

}  // namespace pc

// The module's entry point, by a plain name. Takes `inner` on success; on failure returns null
// with the reason in `why` (at most `why_size` bytes with its end) and leaves `inner` alone.
extern "C" pc::CapturingHost* grovik_new_jack_host(pc::CapturingHost* inner, pc::PlayLink** link,
                                                   char* why, unsigned long why_size);
