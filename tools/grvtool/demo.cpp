// grvtool demo: the default program's "Rock 1" pattern rendered to a WAV file.
#include <cstdio>
#include <cstring>
#include <system_error>

#include "grvkern.h"
#include "grvtool.h"
#include "render.h"

namespace fs = std::filesystem;

int cmd_demo(const std::vector<std::string>& args) {
  // The kit must be in place before kernel_up sets the kernel up.
  if (const int status = choose_kit_from_environment()) {
    return status;
  }
  if (!args.empty()) {
    return usage_error("demo");
  }
  if (!kernel_up() || !load_program("builtin:default")) {
    return EXIT_FAIL;
  }
  RENDER_REQUEST req;
  for (int i = 0; i < MAX_PATTERNS; ++i) {
    if (std::strcmp(pattern[i].name, "Rock 1") == 0) {
      req.pattern = i;
    }
  }
  // Relies on RENDER_REQUEST starting with a negative pattern: the loop above sets it only on an
  // exact, case-sensitive match.
  if (req.pattern < 0) {
    return fail("the default program has no pattern \"Rock 1\"");
  }
  req.loops = 4;
  std::vector<uint8_t> out;
  const char* why = nullptr;
  if (!render_program(req, out, &why)) {
    return fail(why);
  }

  std::error_code ec;
  fs::path dir = "out";
  fs::create_directories(dir, ec);
  // When "out" cannot be made or is not a directory, the file goes to the system's temporary
  // directory instead.
  if (ec || !fs::is_directory(dir, ec)) {
    dir = fs::temp_directory_path(ec);
  }
  // Made absolute so that the printed path shows which directory was used.
  const fs::path wav = fs::absolute(dir / "rock1.wav", ec);
  std::string not_written;
  if (!write_wav(wav, out, 1, not_written)) {
    return fail(wav.string() + ": cannot write: " + not_written);
  }
  // In mono one byte is one frame, so out.size() is the frame count.
  std::printf(
      "GROVIK demo: \"Rock 1\" from the default program, four times at tempo %d.\n"
      "Written to %s (%zu frames, mono, 10,000 per second).\n",
      grvhdr.tempo, wav.c_str(), out.size());
  return EXIT_OK;
}
