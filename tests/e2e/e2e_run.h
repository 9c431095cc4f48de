// Runs the real grvtool from the shell's point of view: each run in a fresh directory of its
// own, with the environment it is given, and reads back the WAV files it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// A directory of its own for a test; removed when the test passed, kept to look at when not.
class RunDir {
 public:
  RunDir();
  ~RunDir();
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;
  const fs::path& path() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

struct Outcome {
  int status = -1;     // exit status; -1 when it did not end on its own
  std::string output;  // standard output
  std::string errors;  // standard error
};

// grvtool ARGS in `dir`. The sound settings of the host (GROVIK_*, BLASTER, SOUND) are cleared
// first; `env` sets the ones a run needs ("" leaves a name unset). A run still going after
// `timeout_s` is stopped (killed when it takes the termination signal for an Escape).
Outcome grvtool(const fs::path& dir, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, int timeout_s = 120);

// 8-bit PCM as the WAV file holds it: frames of `channels` bytes, in the file's channel order
// (left first).
struct Wav {
  int channels = 0;
  int rate = 0;
  std::vector<uint8_t> data;
  std::size_t frames() const { return channels > 0 ? data.size() / channels : 0; }
};
// ok false when the file is missing or not 8-bit PCM.
bool read_wav(const fs::path& path, Wav& wav);

// A speaker frame.
struct Frame {
  uint8_t left = 0x80, right = 0x80;
  bool operator==(const Frame&) const = default;
};
// What the speakers get for a rendered file: a mono byte on both channels; a stereo file's
// channels as they are.
std::vector<Frame> speaker_frames(const Wav& wav);

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes);

// A drum file written by hand from its documented layout.
struct Hit {
  int slice, key, volume;
};
struct Pattern {
  std::string name;
  int slices_per_beat = 4;
  std::vector<Hit> hits;  // in time order
};
struct SongLine {
  int code = 0;  // 0 plays pattern `param`; other codes are skipped
  int param = 0;
};
std::vector<uint8_t> make_grv(const std::string& name, int tempo,
                              const std::vector<Pattern>& patterns,
                              const std::vector<SongLine>& song);

}  // namespace e2e
