// Drum programs written as text grids, compiled to drum-file images.
//
// A source holds, one statement a line (a line starting with '#' is a comment):
//
//   program "NAME"            the program's name (up to 39 characters, may be empty)
//   tempo 100                 beats per minute, 50 to 200
//   song 12 13 14             song lines, each a pattern number; may repeat to go on
//   pattern 1 "Bass In" 4     pattern number 1..39, name (up to 19 characters), slices per beat
//   35 Bass |░...|░...|░.░░|  a row: the key, a label, one cell per slice between bars
//
// Cells are the volume characters of the pattern view: '.' or '·' nothing, '░' 31, '▒' 63,
// '▓' 95, '█' 127. Bars and spaces inside the row only guide the eye. Exact volumes may follow
// the closing bar, one per hit of the row, each showing as the character in its cell.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kitgen {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws SourceError naming `source` and the line for anything the program cannot hold.
std::vector<uint8_t> compile_program(const std::string& text, const std::string& source);

}  // namespace kitgen
