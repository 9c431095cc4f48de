// kitgen: makes the built-in storage block from the program sources and the kit's recipes.
//
//   kitgen DATA_DIR BLOCK_FILE [SOURCE_FILE]
//
// writes the block's bytes to BLOCK_FILE and, when given, a C++ source defining datastorage.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "block.h"

namespace {

bool write_file(const std::string& path, const void* data, size_t len) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: kitgen DATA_DIR BLOCK_FILE [SOURCE_FILE]\n");
    return 2;
  }
  try {
    std::vector<uint8_t> block = kitgen::build_block(argv[1]);
    if (!write_file(argv[2], block.data(), block.size())) {
      std::fprintf(stderr, "kitgen: cannot write %s\n", argv[2]);
      return 1;
    }
    if (argc == 4) {
      std::string src = kitgen::block_source(block);
      if (!write_file(argv[3], src.data(), src.size())) {
        std::fprintf(stderr, "kitgen: cannot write %s\n", argv[3]);
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kitgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
