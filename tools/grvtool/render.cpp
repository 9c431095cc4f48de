// grvtool render IN OUT.wav [--pattern N|NAME] [--loops N] [--stereo] [--config FILE] [--tail]
//                           [--rate HZ] [--format u8|s16|s24|f32] [--exact-tempo] [--gain DB]
#include "render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "grvkern.h"
#include "grvtool.h"
#include "outfile.h"
#include "studio.h"
#include "wav8.h"

namespace {

// Turns an amplitude ratio into decibels: 0.5 gives about -6.02 and 1 gives 0. Zero and below have
// no logarithm, so silence comes out as -999.
double db(double gain) {
  return gain > 0 ? 20.0 * std::log10(gain) : -999.0;
}

// A number of decibels: an optional sign, digits, an optional fraction; nothing else.
bool parse_gain_db(const std::string& text, double& out) {
  // Scanning starts past a leading sign, or at 0 when there is none. The empty test comes first so
  // that text[0] is not read from an empty string.
  std::size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A bare sign or point has no digit and is refused here, while "-.5" passes with one. The scan
  // lets through no exponent, hex or "inf", so strtod gets plain decimals only.
  if (digits == 0 || digits > 12) {
    return false;
  }
  const double v = std::strtod(text.c_str(), nullptr);
  // out is written only after this test, so a refused text leaves the caller's value as it was.
  if (v < STUDIO_MIN_GAIN_DB || v > STUDIO_MAX_GAIN_DB) {
    return false;
  }
  out = v;
  return true;
}

// The program's own render: 8-bit, 10,000 frames a second, the mixer's bytes.
int faithful_wav(const RENDER_REQUEST& req, const std::string& in, const std::string& path) {
  // The order is open, render, commit: a failed render is discarded and returns before commit, and
  // the summary is printed only once commit has succeeded.
  OutFile out;
  std::string problem;
  if (!out.open(path, problem)) {
    return fail(cannot_write(path, problem));
  }
  WAV8_RESULT result;
  EXPORT_ERROR error;
  if (!faithful_render(req, out, result, error)) {
    out.discard();
    return export_fail(error, in, path);
  }
  if (!out.commit(problem)) {
    return fail(cannot_write(path, problem));
  }
  std::printf("%s: %llu frames, %s, %.2f seconds\n", path.c_str(),
              static_cast<unsigned long long>(result.frames),
              result.channels == 2 ? "stereo" : "mono",
              static_cast<double>(result.frames) / OUTPUT_RATE);
  return EXIT_OK;
}

// The studio render, through the exports' float mix and resampler.
int studio_wav(const RENDER_REQUEST& req, const STUDIO_REQUEST& studio, const std::string& in,
               const std::string& path) {
  OutFile out;
  std::string problem;
  if (!out.open(path, problem)) {
    return fail(cannot_write(path, problem));
  }
  STUDIO_RESULT result;
  EXPORT_ERROR error;
  if (!studio_render(req, studio, out, result, error)) {
    out.discard();
    return export_fail(error, in, path);
  }
  if (!out.commit(problem)) {
    return fail(cannot_write(path, problem));
  }
  std::printf("%s: %llu frames, %s, %d Hz, %s, %.2f seconds", path.c_str(),
              static_cast<unsigned long long>(result.frames),
              result.channels == 2 ? "stereo" : "mono", studio.rate_hz,
              sample_format_name(studio.format),
              static_cast<double>(result.frames) / static_cast<double>(studio.rate_hz));
  if (req.tail) {
    std::printf(" (%.2f of them the ring-out)",
                static_cast<double>(result.tail_frames) / OUTPUT_RATE);
  }
  std::printf("\n%s: gain %.4f (%.2f dB%s), peak %.2f dBFS", path.c_str(), result.gain,
              db(result.gain), studio.fixed_gain ? ", as given" : "", db(result.peak));
  if (studio.fixed_gain) {
    std::printf(", %llu samples clipped", static_cast<unsigned long long>(result.clipped));
  }
  std::printf("\n");
  if (result.clipped > 0) {
    // The most the render takes without clipping, to a hundredth of a decibel below it.
    const double most = studio.gain_db - db(result.peak_before_clipping);
    // floor goes to the quieter side for either sign. With --gain 3 and a peak of +2.345 dBFS,
    // most is 0.655 and 0.65 is offered; -1.234 becomes -1.24, where rounding to nearest could
    // offer a gain slightly too high.
    std::fprintf(stderr,
                 "grvtool: %s: %llu samples past full scale, clipped (peak %+.2f dBFS before "
                 "clipping; --gain %.2f is the most without)\n",
                 path.c_str(), static_cast<unsigned long long>(result.clipped),
                 db(result.peak_before_clipping), std::floor(most * 100.0) / 100.0);
  }
  return EXIT_OK;
}

}  // namespace

// Splits the command line between render's own options and the shared ones, loads the program and
// hands it to one of the two renders. One studio option is enough to pick studio_wav; --tail alone
// stays with faithful_wav.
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
    // An option that needs a value but stands last matches no branch below and goes on to
    // parse_program_choices. Otherwise ++i consumes the value, so it is not taken for a file name.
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
    } else if (a == "--exact-tempo") {
      studio.exact_tempo = true;
      studio_asked = true;
    } else if (a == "--gain" && has_value) {
      if (!parse_gain_db(args[++i], studio.gain_db)) {
        return fail("--gain takes decibels from -120 to 60 (such as -6 or 3.5)");
      }
      studio.fixed_gain = true;
      studio_asked = true;
    } else {
      shared.push_back(a);
    }
  }
  // --gain and --exact-tempo without --rate land here too; the separate flag is needed because
  // rate_hz itself does not show whether it was given.
  if (studio_asked && !rate_given) {
    studio.rate_hz = OUTPUT_RATE;  // --format alone keeps the kit's rate
  }

  PROGRAM_CHOICES choices;
  if (const int status = parse_program_choices(shared, "render", 2, choices)) {
    return status;
  }
  const std::vector<std::string>& files = choices.files;
  // pc is declared before kernel_up and lives to the end of the function, so the kernel and the
  // render run while it exists. The || chain stops at the first failing step, so no pattern is
  // applied to a program that did not load.
  const ToolPc pc;
  if (!kernel_up() || !load_program(files[0]) || !apply_pattern_choice(choices)) {
    return EXIT_FAIL;
  }
  if (!choices.config.empty() && !read_config_file(choices.config)) {
    return EXIT_FAIL;
  }
  RENDER_REQUEST req = choices.req;
  if (!check_playable(files[0], req)) {
    return EXIT_FAIL;
  }
  // parse_program_choices has not seen --tail, so the flag is carried over here.
  req.tail = tail;
  return studio_asked ? studio_wav(req, studio, files[0], files[1])
                      : faithful_wav(req, files[0], files[1]);
}
