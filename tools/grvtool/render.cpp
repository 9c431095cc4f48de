// grvtool render IN OUT.wav [--pattern N] [--loops N] [--stereo] [--config FILE]
#include "render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "grvkern.h"
#include "grvtool.h"
#include "outfile.h"
#include "wav8.h"

int cmd_render(const std::vector<std::string>& args) {
  PROGRAM_CHOICES choices;
  if (const int status = parse_program_choices(args, "render", 2, choices)) {
    return status;
  }
  const std::vector<std::string>& files = choices.files;
  if (!kernel_up() || !load_program(files[0])) {
    return EXIT_FAIL;
  }
  if (!choices.config.empty()) {
    Scratch scratch;
    if (!read_config_file(choices.config, scratch)) {
      return EXIT_FAIL;
    }
  }
  const RENDER_REQUEST& req = choices.req;
  const char* why = nullptr;
  // The length is known before anything is written, from the player's first pass.
  const uint64_t frames = render_frames(req, &why);
  if (frames == 0) {
    return fail(files[0] + ": " + why);
  }
  const int channels = cfg.stereo ? 2 : 1;
  const uint64_t most = (frames + (req.tail ? RENDER_TAIL_MAX_FRAMES : 0)) * channels;
  if (most > WAV_MAX_DATA) {
    return fail(files[1] + ": the render would be " +
                render_length_text(frames, OUTPUT_RATE, frames * channels) +
                "; a WAV file holds at most 4 GiB (fewer loops, or mono)");
  }

  OutFile out;
  std::string problem;
  if (!out.open(files[1], problem)) {
    return fail(files[1] + ": cannot write: " + problem);
  }
  Wav8Sink wav(out, channels);
  if (!wav.begin() || !render_run(req, &wav, nullptr, &why) || !wav.finish()) {
    const int err = errno;
    out.discard();
    return fail(files[1] + ": cannot write" +
                (err != 0 ? ": " + std::string(std::strerror(err)) : ""));
  }
  if (!out.commit(problem)) {
    return fail(files[1] + ": cannot write: " + problem);
  }
  const uint64_t written = wav.frames();
  std::printf("%s: %llu frames, %s, %.2f seconds\n", files[1].c_str(),
              static_cast<unsigned long long>(written), channels == 2 ? "stereo" : "mono",
              static_cast<double>(written) / OUTPUT_RATE);
  return EXIT_OK;
}
