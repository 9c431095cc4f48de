// The page's WAV and MIDI files (grovik_exports.js, run by exports_worker.js): a stored drum file
// made into what `grvtool midi FILE OUT.mid` and `grvtool render FILE OUT.wav --rate 48000
// --format s16 --tail` write, by the same exports, choices and messages, on a kernel of its own
// in the worker, apart from the program's. One thread: the page has no others.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "export_out.h"
#include "grvkern.h"
#include "grvtool.h"
#include "kit_choice.h"
#include "midi.h"
#include "outfile.h"
#include "resample.h"
#include "studio.h"
#include "wav8.h"

namespace {

constexpr int WAV_RATE = 48000;

// How far a render has come, for the page's line.
EM_JS(void, grovik_exports_progress, (double fraction), {
  if (Module.progress) Module.progress(fraction);
});

// The kit the page chose, a file beside the drum file ("": the built-in kit), as grvtool's
// --kit takes one: refused with the reason, and nothing made.
bool kit_chosen(const char* kit) {
  if (kit == nullptr || kit[0] == '\0') {
    kitfile::use_builtin_kit();
    return true;
  }
  if (std::string why; !kitfile::use_kit_file(kit, why)) {
    fail(std::string("kit ") + kit + ": " + why);
    return false;
  }
  return true;
}

// The program in `in` loaded, with something to play: as grvtool midi and render find it.
bool playable(const std::string& in, const RENDER_REQUEST& req) {
  return kernel_up() && load_program(in) && check_playable(in, req);
}

}  // namespace

extern "C" {

// `in`, a drum file, as grvtool midi IN OUT [--kit KIT] writes it; 0, or 1 with grvtool's message
// printed.
EMSCRIPTEN_KEEPALIVE int grovik_export_midi(const char* in, const char* out, const char* kit) {
  if (!kit_chosen(kit)) {
    return EXIT_FAIL;
  }
  const ToolPc pc;
  const RENDER_REQUEST req;
  if (!playable(in, req)) {
    return EXIT_FAIL;
  }
  OutFile file;
  std::string problem;
  if (!file.open(out, problem)) {
    return fail(cannot_write(out, problem));
  }
  const MIDI_OPTIONS options;  // grvtool midi's, without choices
  MIDI_RESULT result;
  EXPORT_ERROR error;
  if (!midi_export(req, options, file, result, error)) {
    file.discard();
    return export_fail(error, in, out);
  }
  if (!file.commit(problem)) {
    return fail(cannot_write(out, problem));
  }
  return EXIT_OK;
}

// `in` as grvtool render IN OUT --rate 48000 --format s16 --tail [--kit KIT] writes it, when its
// sound takes at most `most_mb` megabytes (what the page holds in memory at once, the file and the
// download made of it); 0, or 1 with the message printed.
EMSCRIPTEN_KEEPALIVE int grovik_export_wav(const char* in, const char* out, int most_mb,
                                           const char* kit) {
  if (!kit_chosen(kit)) {
    return EXIT_FAIL;
  }
  const ToolPc pc;
  RENDER_REQUEST req;
  if (!playable(in, req)) {
    return EXIT_FAIL;
  }
  req.tail = true;
  STUDIO_REQUEST studio;
  studio.rate_hz = WAV_RATE;
  studio.format = SampleFormat::S16;
  // The longest the file can be, measured before anything is made.
  const char* why = nullptr;
  const uint64_t frames = render_frames(req, &why);
  if (frames == 0) {
    return fail(std::string(in) + ": " + (why != nullptr ? why : "cannot be played"));
  }
  const int channels = req.stereo || cfg.stereo ? 2 : 1;
  const uint64_t most =
      Resampler::frames_at(frames + RENDER_TAIL_MAX_FRAMES, WAV_RATE) * 2 * channels;
  if (most_mb < 1 || most > (static_cast<uint64_t>(most_mb) << 20)) {
    const uint64_t out_frames = Resampler::frames_at(frames, WAV_RATE);
    return fail(std::string(out) + ": the render would be " +
                render_length_text(out_frames, WAV_RATE, out_frames * 2 * channels) +
                "; the page makes WAV files of up to " + std::to_string(most_mb) +
                " MB (grvtool render makes longer ones)");
  }
  studio.progress = [](double fraction) { grovik_exports_progress(fraction); };
  OutFile file;
  std::string problem;
  if (!file.open(out, problem)) {
    return fail(cannot_write(out, problem));
  }
  STUDIO_RESULT result;
  EXPORT_ERROR error;
  if (!studio_render(req, studio, file, result, error)) {
    file.discard();
    return export_fail(error, in, out);
  }
  if (!file.commit(problem)) {
    return fail(cannot_write(out, problem));
  }
  grovik_exports_progress(1.0);
  return EXIT_OK;
}

}  // extern "C"

// The worker calls the exports when the page asks. Emscripten's file mask leaves a new file
// unreadable; a shell's usual one lets the worker read the files it writes.
int main() {
  umask(022);
  return 0;
}
