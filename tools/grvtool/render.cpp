// grvtool render IN OUT.wav [--pattern N|NAME] [--loops N] [--stereo] [--config FILE]
#include "render.h"

#include <cstdio>

#include "grvkern.h"
#include "grvtool.h"

int cmd_render(const std::vector<std::string>& args) {
  PROGRAM_CHOICES choices;
  if (const int status = parse_program_choices(args, "render", 2, choices)) {
    return status;
  }
  const std::vector<std::string>& files = choices.files;
  const ToolPc pc;
  if (!kernel_up() || !load_program(files[0]) || !apply_pattern_choice(choices)) {
    return EXIT_FAIL;
  }
  if (!choices.config.empty()) {
    Scratch scratch;
    if (!read_config_file(choices.config, scratch)) {
      return EXIT_FAIL;
    }
  }
  const RENDER_REQUEST& req = choices.req;
  if (!check_playable(files[0], req)) {
    return EXIT_FAIL;
  }
  std::vector<uint8_t> out;
  const char* why = nullptr;
  if (!render_program(req, out, &why)) {
    return fail(files[0] + ": " + why);
  }
  const int channels = cfg.stereo ? 2 : 1;
  if (!write_wav(files[1], out, channels)) {
    return fail(files[1] + ": cannot write");
  }
  const std::size_t frames = out.size() / static_cast<std::size_t>(channels);
  std::printf("%s: %zu frames, %s, %.2f seconds\n", files[1].c_str(), frames,
              channels == 2 ? "stereo" : "mono", static_cast<double>(frames) / OUTPUT_RATE);
  return EXIT_OK;
}
