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
// the closing bar, one per hit of the row, each showing as the character in its cell. A name
// may hold \" for a quote, \\ for a backslash and \xHH for any byte.
//
// A drum file can hold more than the kit's programs need, and its grid says so with:
//
//   patterns 12               the patterns the file holds (0 to 40; 40 when not given)
//   pattern 0 "REST" 4        pattern 0 too (REST, empty, when not given)
//   song 1 skip:3:7 2         a song line the program skips, with its two bytes
//   36 Bass |█.......|...     a row of 8, 12 or 16 cells whatever the pattern's resolution: its
//                             hits are stored against that count, as when entered at another
//                             resolution; a key may have one row of each count
//   36 Bass |0...|...         a 0 cell: a hit of volume 0
//   order 4 42 36             the hits at slice 4 (or at N/D: slice N of D) in this key order,
//                             where it is not the order of the rows
//
// and keys up to 255 and volumes from 0.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kitgen {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a source may hold: the kit's programs (keys to 127, audible volumes from 21, patterns 1
// to 39 of one resolution each), or anything a drum file can hold.
enum class GridFor { kit, drum_file };

// Throws SourceError naming `source` and the line for anything the program cannot hold.
std::vector<uint8_t> compile_program(const std::string& text, const std::string& source,
                                     GridFor rules = GridFor::kit);

}  // namespace kitgen
