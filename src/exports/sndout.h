// Where the studio render's WAV file is written: its small writes gathered into blocks of a
// quarter of a megabyte, each written whole on the caller's thread (a thread of its own cost
// more CPU, the bytes crossing between cores, than the time it saved); its seeks back to the
// header written in place.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <vector>

#include "export_out.h"

class SndOut {
 public:
  explicit SndOut(EXPORT_OUT& file);
  ~SndOut() = default;
  SndOut(const SndOut&) = delete;
  SndOut& operator=(const SndOut&) = delete;

  static SF_VIRTUAL_IO io();
  // Room for `n` bytes at the end of what is written (n at most BLOCK), to be filled and then
  // taken with appended(); nullptr when the writing is elsewhere (after a seek back).
  uint8_t* append_room(std::size_t n);
  void appended(std::size_t n);
  static constexpr std::size_t BLOCK = std::size_t{1} << 18;
  // Every byte written; false when a write failed.
  bool finish();
  int error() const { return error_; }  // errno of the write that failed

 private:
  static SndOut& self(void* me) { return *static_cast<SndOut*>(me); }
  sf_count_t length() const;
  sf_count_t seek(sf_count_t at, int whence);
  sf_count_t write(const void* p, sf_count_t n);
  void hand_over();  // the gathered bytes to the file

  EXPORT_OUT& file_;
  std::vector<uint8_t> buf_;  // BLOCK bytes and a few to spare, the first buf_len_ gathered
  std::size_t buf_len_ = 0;
  sf_count_t buf_at_ = 0;  // where the gathered bytes go
  sf_count_t pos_ = 0;
  sf_count_t end_ = 0;
  bool ok_ = true;
  int error_ = 0;
};
