// GROVIK_CAPTURE: every frame the card's DAC played, as a WAV file of 8-bit unsigned stereo at
// 10,000 frames per second. The header's sizes are brought up to date every second of sound and
// at the end, and at exit for a run that ends without closing the capture, so a run that stops
// abnormally still leaves a readable file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sb_dac.h"

namespace pc {

class WavCapture {
 public:
  WavCapture() = default;
  ~WavCapture();
  WavCapture(const WavCapture&) = delete;
  WavCapture& operator=(const WavCapture&) = delete;

  // False, with a reason, when the file cannot be created.
  bool open(const std::string& path, std::string& error);
  void write(AudioFrame frame);
  // Writes what is buffered and the final header; the capture is closed.
  void close();
  bool is_open() const { return file_ != nullptr; }
  uint64_t frames() const { return frames_; }
  // Whether a write to the file failed (a full disk, /dev/full), and why; said on the terminal
  // the first time, and the run ends with a failure.
  bool failed() const { return write_failed_; }
  const std::string& error() const { return error_; }

 private:
  void flush();
  void finish_header();
  void note_failure();
  static void close_all_at_exit();

  std::FILE* file_ = nullptr;
  std::vector<uint8_t> buffer_;
  uint64_t frames_ = 0;
  bool write_failed_ = false;
  std::string error_;
  std::string path_;
};

}  // namespace pc
