// Drum-file images written out as text grids, the form compile_program reads back: for every
// image it accepts, compile_program(grid_text(image), ..., GridFor::drum_file) gives the image
// again, byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kitgen {

// Why an image has no grid that gives it back exactly.
struct GridRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The label of a row, by key.
using KeyLabel = std::function<std::string(int key)>;
// Where a key's row would stand when the hits leave the choice open (lower first), as the
// pattern view lists the kit; without it, rows stand in the order of their first hits.
using KeyRank = std::function<int(int key)>;

// The grid of a drum file's image: the whole program, or (only 0..39) that pattern's lines
// alone. Throws GridRefusal, saying what and where, for an image the program would not load,
// would mend on loading, or that holds bytes a grid cannot give back (reserved fields that are
// not zero, bytes after the song other than its eight zeros).
std::string grid_text(const std::vector<uint8_t>& image, const KeyLabel& label, int only = -1,
                      const KeyRank& rank = {});

}  // namespace kitgen
