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
// The same with the files it writes held to `max_file_blocks` blocks of 512 bytes (a full disk
// as a program meets it: a write refused with EFBIG).
Outcome grvtool_limited(const fs::path& dir, const std::vector<std::string>& args,
                        long max_file_blocks);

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

std::vector<uint8_t> read_file(const fs::path& path);

// A drum file as its documented layout says, read without the kernel.
struct GrvHit {
  int nslice, dslice, key, volume;
};
struct GrvPattern {
  std::string name;
  int dslice = 16;
  std::vector<GrvHit> hits;  // without the end marker
};
struct GrvFile {
  std::string name;
  int tempo = 100;
  std::vector<GrvPattern> patterns;
  std::vector<SongLine> song;
  std::size_t song_at = 0;  // where the song lines begin in the file
};
bool read_grv(const std::vector<uint8_t>& bytes, GrvFile& out);
// The same file with another song.
std::vector<uint8_t> with_song(const std::vector<uint8_t>& bytes,
                               const std::vector<SongLine>& song);

// The built-in kit as `grvtool kit` lists it: key and length of every instrument.
std::map<int, int> kit_keys(const fs::path& dir);

}  // namespace e2e
