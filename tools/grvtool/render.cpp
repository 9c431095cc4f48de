// grvtool render IN OUT.wav [--pattern N|NAME] [--loops N] [--stereo] [--config FILE] [--tail]
//                           [--rate HZ] [--format u8|s16|s24|f32]
#include "render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "grvkern.h"
#include "grvtool.h"
#include "outfile.h"
#include "studio.h"
#include "wav8.h"

namespace {

// The program's own render: 8-bit, 10,000 frames a second, the mixer's bytes.
int faithful_render(const RENDER_REQUEST& req, const std::string& in, const std::string& path) {
  const char* why = nullptr;
  // The length is known before anything is written, from the player's first pass.
  const uint64_t frames = render_frames(req, &why);
  if (frames == 0) {
    return fail(in + ": " + why);
  }
  const int channels = cfg.stereo ? 2 : 1;
  const uint64_t most = (frames + (req.tail ? RENDER_TAIL_MAX_FRAMES : 0)) * channels;
  if (most > WAV_MAX_DATA) {
    return fail(path + ": the render would be " +
                render_length_text(frames, OUTPUT_RATE, frames * channels) +
                "; a WAV file holds at most 4 GiB (fewer loops, or mono)");
  }

  OutFile out;
  std::string problem;
  if (!out.open(path, problem)) {
    return fail(cannot_write(path, problem));
  }
  Wav8Sink wav(out, channels);
  errno = 0;
  if (!wav.begin() || !render_run(req, &wav, nullptr, &why) || !wav.finish()) {
    const int err = errno;
    out.discard();
    return fail(cannot_write(path, os_reason(err)));
  }
  if (!out.commit(problem)) {
    return fail(cannot_write(path, problem));
  }
  const uint64_t written = wav.frames();
  std::printf("%s: %llu frames, %s, %.2f seconds\n", path.c_str(),
              static_cast<unsigned long long>(written), channels == 2 ? "stereo" : "mono",
              static_cast<double>(written) / OUTPUT_RATE);
  return EXIT_OK;
}

}  // namespace

int cmd_render(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  if (const int status = choose_kit(args, "render")) {
    return status;
  }
  // render's own choices first; the rest are those it shares with play.
  std::vector<std::string> shared;
  bool tail = false;
  bool studio_asked = false;
  STUDIO_REQUEST studio;
  bool rate_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--tail") {
      tail = true;
    } else if (a == "--rate" && has_value) {
      if (!parse_count(args[++i], STUDIO_MIN_RATE, STUDIO_MAX_RATE, studio.rate_hz)) {
        return fail("--rate takes a rate from 8000 to 192000 frames per second");
      }
      studio_asked = rate_given = true;
    } else if (a == "--format" && has_value) {
      if (!parse_sample_format(args[++i], studio.format)) {
        return fail("--format takes u8, s16, s24 or f32");
      }
      studio_asked = true;
    } else {
      shared.push_back(a);
    }
  }
  if (studio_asked && !rate_given) {
    studio.rate_hz = OUTPUT_RATE;  // --format alone keeps the kit's rate
  }

  PROGRAM_CHOICES choices;
  if (const int status = parse_program_choices(shared, "render", 2, choices)) {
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
  RENDER_REQUEST req = choices.req;
  if (!check_playable(files[0], req)) {
    return EXIT_FAIL;
  }
  req.tail = tail;
  return studio_asked ? studio_render(req, studio, files[0], files[1])
                      : faithful_render(req, files[0], files[1]);
}
