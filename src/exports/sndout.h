// Where libsndfile writes the studio render: its small writes gathered into blocks of a
// megabyte, each written by a thread of its own while the next one is converted; its seeks back
// to the header written in place once every block before them is on its way.
#pragma once

#include <sndfile.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "export_out.h"

class SndOut {
 public:
  explicit SndOut(EXPORT_OUT& file);
  ~SndOut();
  SndOut(const SndOut&) = delete;
  SndOut& operator=(const SndOut&) = delete;

  static SF_VIRTUAL_IO io();
  // Every byte written; false when a write failed.
  bool finish();
  int error() const { return error_; }  // errno of the write that failed

 private:
  struct Block {
    std::vector<uint8_t> bytes;
    sf_count_t at = 0;
  };
  static SndOut& self(void* me) { return *static_cast<SndOut*>(me); }
  sf_count_t length() const;
  sf_count_t seek(sf_count_t at, int whence);
  sf_count_t write(const void* p, sf_count_t n);
  void hand_over();  // the gathered bytes to the writing thread
  void wait_idle();
  void work();
  bool failed();

  EXPORT_OUT& file_;
  std::vector<uint8_t> buf_;
  sf_count_t buf_at_ = 0;  // where the gathered bytes go
  sf_count_t pos_ = 0;
  sf_count_t end_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Block> queue_;
  std::vector<std::vector<uint8_t>> spare_;
  bool busy_ = false;
  bool stop_ = false;
  bool ok_ = true;
  int error_ = 0;
  std::thread thread_;
};
