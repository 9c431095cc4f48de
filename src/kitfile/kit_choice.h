// The kit a command plays, chosen where the program image is assembled (the composition root):
// the built-in instruments, or those of a kit file checked whole before the program starts.
// The three built-in drum programs always come from the built-in block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kitfile.h"

namespace kitfile {

// Reads the kit file at `path` (a host path), checks it whole, assembles the program image
// (the marker, the built-in programs' records, the kit's records, the end byte) and hands it to
// the kernel, which reads it as its storage block from then on. False, with the reason in `why`
// and nothing changed, when the kit is refused. A kit chosen again replaces the image before:
// the kernel is to be set up again before it plays.
bool use_kit_file(const std::string& path, std::string& why);

// The built-in instruments again, in place of any kit chosen before.
void use_builtin_kit();

// The same for a kit file's bytes (a page's upload), and for a kit already read.
bool use_kit_bytes(const uint8_t* bytes, std::size_t len, std::string& why);
bool use_kit(const Kit& kit, std::string& why);

// The kit that GROVIK_KIT's `value` names (null or empty: none, the built-in kit stays), found
// at the host path `found` (empty: `value` itself): "" when it is in use, else
// "kit VALUE: REASON".
std::string use_kit_named(const char* value, const std::string& found = "");

}  // namespace kitfile
