// Files written whole or not at all, on the host: the bytes go to a file without a name beside
// the target (O_TMPFILE), which is given the target's name only once every byte is written, so
// a full disk, a failed write or a killed process leaves the file that was there as it was, and
// nothing else. Where the file system has no unnamed files, a hidden temporary beside the target
// stands in, removed on failure. A link as the target is followed.
#pragma once

#include <cstddef>
#include <string>

namespace pc {

// `len` bytes as the file `path`. False, with the reason in `why`, when it cannot be written.
bool write_whole_file(const std::string& path, const void* bytes, std::size_t len,
                      std::string& why);

// The parts, for a writer of its own: an unnamed file in `dir` (-1 with errno when the file
// system has none, or cannot make one), and that file given the name `target` (replacing a
// file of that name in one step); false with the reason in `why`.
int open_unnamed_in(const std::string& dir, unsigned mode);
bool link_unnamed(int fd, const std::string& target, std::string& why);

}  // namespace pc
