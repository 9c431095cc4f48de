// grvtool kit build: a kit from a list of sound files, each line
//
//     KEY "NAME" FILE [gain=DB] [normalize] [trim]
//
// Every sound libsndfile reads is mixed to mono, resampled to 10,000 Hz with the SoX resampler
// at very high quality, scaled (normalize: the peak to full scale, then gain), trimmed of its
// leading and trailing silence (below -40 dBFS) when asked, cut to what a record holds, and
// rounded to 8-bit unsigned. A sound already at 10,000 Hz is not resampled, so an 8-bit mono
// one passes through unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kitfile.h"

namespace kitbuild {

// clang-format off
inline constexpr double      SILENCE        = 0.01;   // -40 dBFS: what trim counts as silence
inline constexpr double      MAX_GAIN_DB    = 60.0;
inline constexpr double      MAX_INPUT_S    = 60.0;   // of a file, at most this much is read
inline constexpr std::size_t MAX_LIST_BYTES = 1 << 20;
// clang-format on

struct Line {
  int number = 0;  // in the list, from 1
  int key = 0;
  std::string name;
  std::string file;  // as written
  bool has_gain = false;
  double gain_db = 0.0;
  bool normalize = false;
  bool trim = false;
};

// The lines of a list; false, with "WHERE:LINE: reason" in `why`, at the first that is wrong
// (`where` names the list in messages).
bool parse_list(const std::string& text, const std::string& where, std::vector<Line>& out,
                std::string& why);

// One sound file as an instrument's samples. `notes` gets what the terminal should hear of
// (cut, clipped); false with the reason when the file cannot be read or leaves no sound.
bool convert(const std::filesystem::path& file, const Line& line, std::vector<uint8_t>& samples,
             std::vector<std::string>& notes, std::string& why);

// The host file a list's file name means (the name joined to the list's folder); none: as it is.
using Resolve = std::function<std::filesystem::path(const std::filesystem::path&)>;

// The whole kit of a list file: files relative to the list's folder, converted on several
// threads, checked as a kit file is. Notes and the reason carry "WHERE:LINE:".
bool build(const std::filesystem::path& list, const std::string& where, kitfile::Kit& out,
           std::vector<std::string>& notes, std::string& why, const Resolve& resolve = {});

}  // namespace kitbuild
