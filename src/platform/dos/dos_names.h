// How DOS on the PC finds a host file for a name: each component as written when it exists,
// else the first entry in byte order that matches it without regard to case, else as written
// (a file about to be created). The PC's own paths and the host tools' file names both go
// through it, so a name that opens in the program opens in the tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pc {

// The entry of host directory `dir` that `name` means.
std::string dos_match_entry(const std::filesystem::path& dir, const std::string& name);

// `parts` walked from `at` as DOS walks a path: empty parts and "." stay where they are, ".."
// goes up (never above the root), every other part is matched by dos_match_entry.
std::filesystem::path dos_walk(std::filesystem::path at, const std::vector<std::string>& parts);

// A host file name (absolute, or relative to the host's current directory; '/' separates) as
// an absolute host path, found by the same rule.
std::filesystem::path dos_match_host_path(const std::string& host_name);

}  // namespace pc
