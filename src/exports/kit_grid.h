// A drum file's patterns as text grids, labelled with the loaded kit's instruments (the
// General MIDI names for the other keys), and the check that the grid gives the file back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A row's label: the kit's instrument for the key, else its General MIDI name, else "-".
std::string kit_key_label(int key);
// The pattern view's order: the kit's instruments as it lists them, then the other keys.
int kit_key_rank(int key);

// The grid of a drum file's image (`only` 0..39: that pattern's lines alone) into `text`, checked
// to compile back to the very bytes; false with the reason in `why` when no grid gives the image
// back exactly.
bool program_grid(const std::vector<uint8_t>& image, int only, std::string& text, std::string& why);
