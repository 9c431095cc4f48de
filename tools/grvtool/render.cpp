// grvtool render IN OUT.wav [--pattern N] [--loops N] [--stereo] [--config FILE]
#include "render.h"

#include <cstdio>
#include <system_error>

#include "grvkern.h"
#include "grvtool.h"

namespace fs = std::filesystem;

int cmd_render(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  RENDER_REQUEST req;
  std::string config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--pattern" && has_value) {
      if (!parse_count(args[++i], 0, MAX_PATTERNS - 1, req.pattern)) {
        return fail("--pattern takes a pattern number from 0 to 39");
      }
    } else if (a == "--loops" && has_value) {
      if (!parse_count(args[++i], 1, RENDER_MAX_LOOPS, req.loops)) {
        return fail("--loops takes a count from 1 to 1000");
      }
    } else if (a == "--stereo") {
      req.stereo = true;
    } else if (a == "--config" && has_value) {
      config = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      return usage_error("render");
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    return usage_error("render");
  }
  if (!kernel_up() || !load_program(files[0])) {
    return EXIT_FAIL;
  }
  if (!config.empty()) {
    Scratch scratch;
    std::error_code ec;
    if (!scratch.ok() || !fs::is_regular_file(config, ec) ||
        !fs::copy_file(config, scratch.host("SETTINGS.CFG"), ec)) {
      return fail(config + ": no such file");
    }
    if (!dsq_read_cfg(scratch.dos("SETTINGS.CFG").c_str())) {
      return fail(config + ": not a configuration file");
    }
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
