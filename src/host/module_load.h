// A host part kept in a module of its own (SDL, JACK), loaded when a command first asks for it:
// from the library folder beside the command (the build tree) or the installed one.
#pragma once

#include <string>

namespace pc {

// The entry point `symbol` of module `name`, kept loaded for the rest of the run (the hosts it
// makes must not outlive their code); null, with a readable reason, when it cannot be had.
void* module_entry(const char* name, const char* symbol, std::string& why);

}  // namespace pc
