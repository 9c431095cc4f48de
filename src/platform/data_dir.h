// Where the program's data lies (the card drivers SOUND points at), found from where the running
// program is: the same program works in its build tree, installed under any prefix, or moved
// with its installed tree.
#pragma once

#include <filesystem>
#include <string>

namespace pc {

// The data directory of a program at `exe`: the build tree's, beside it, when there is one; else
// the installed one (the prefix's share/grovik), even when that is missing, so that a refusal
// names where the drivers belong. Empty for an empty `exe`.
std::string data_dir_for(const std::filesystem::path& exe);

// The running program's own file (symbolic links resolved); empty when the system cannot say.
std::filesystem::path running_program();

}  // namespace pc
