// The host a command runs on, chosen from the environment: GROVIK_SCRIPT=file gives the scripted
// host, otherwise the SDL host, its sound through JACK with GROVIK_AUDIO=jack; GROVIK_CAPTURE=
// file.wav records what the card played on any of them.
#pragma once

#include <memory>
#include <string>

#include "machine.h"
#include "play_link.h"

namespace pc {

// Null, with a readable reason, when the script cannot be read or the capture not created.
// A script must be an ordinary file of at most 16 MiB.
std::unique_ptr<Host> make_host(std::string& error);

// The same, and where the player's stream is to be told (null: the host does not want it). With
// `jack` the sound goes through JACK whatever GROVIK_AUDIO says, and no server is an error;
// without it, GROVIK_AUDIO=jack and no server is one line on standard error and the SDL host's
// own speakers.
std::unique_ptr<Host> make_host(std::string& error, PlayLink*& link, bool jack = false);

// Whether the host's capture could not be written whole (said on the terminal when it happened).
bool capture_failed(const Host& host);

}  // namespace pc
