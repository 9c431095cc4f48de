// The kit generator's program grids. A grid is compiled into a drum program or refused with its
// source and line; a compiled one must load as a drum file does (kitgen refuses whatever a
// program cannot hold), keep the hit lists' invariants, play, and be the very file the kernel
// saves of it.
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "drumimage.h"
#include "grvkern.h"
#include "program.h"

namespace {

struct Memory {
  const uint8_t* at;
  std::size_t left;
};

uint32_t read_memory(void* ctx, void* dst, uint32_t n) {
  auto* m = static_cast<Memory*>(ctx);
  const std::size_t k = n < m->left ? n : m->left;
  std::memcpy(dst, m->at, k);
  m->at += k;
  m->left -= k;
  return static_cast<uint32_t>(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> image;
  try {
    image = kitgen::compile_program(text, "grid");
  } catch (const kitgen::SourceError& e) {
    const std::string what = e.what();
    FUZZ_CHECK(what.rfind("grid:", 0) == 0 && what.size() > 5 && what[5] >= '0' && what[5] <= '9',
               what);
    return 0;
  }
  fuzz::fresh_kernel();
  Memory m{image.data(), image.size()};
  FUZZ_CHECK(read_drum_image(GRV_SOURCE{read_memory, &m}) == 1, dsq_file_errmsg());
  // Only the end's eight bytes after the song are not read.
  FUZZ_CHECK(m.left == 8, "a compiled program of another length than it holds");
  fuzz::check_program();
  fuzz::play_program(0);
  FUZZ_CHECK(dsq_save(fuzz::scratch_dos("GRID").c_str()) == 1, dsq_file_errmsg());
  FUZZ_CHECK(fuzz::read_bytes(fuzz::scratch() / "GRID.GRV") == image,
             "the kernel saves the program as another file");
  return 0;
}
