// The host a command runs on, chosen from the environment: GROVIK_SCRIPT=file gives the scripted
// host, otherwise the SDL host; GROVIK_CAPTURE=file.wav records what the card played on either.
#pragma once

#include <memory>
#include <string>

#include "machine.h"

namespace pc {

// Null, with a readable reason, when the script cannot be read or the capture not created.
// A script must be an ordinary file of at most 16 MiB.
std::unique_ptr<Host> make_host(std::string& error);

// Whether the host's capture could not be written whole (said on the terminal when it happened).
bool capture_failed(const Host& host);

}  // namespace pc
