/*
 * Gathers played frames in memory and writes them to a WAV file in blocks, rewriting the 44-byte
 * header at the front after each block so that its sizes follow the frames taken. Opening puts a
 * first header in place, and closing flushes once more before the file goes. The first write
 * failure is kept for the caller while the capture carries on. Open captures also stand in one
 * process-wide list under a mutex, which the exit handler uses to close whatever is left.
 */
#include "wav_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pc {

namespace {

constexpr uint32_t RATE = AudioOut::RATE_HZ;
constexpr std::size_t FLUSH_BYTES = RATE * 2;  // a second of frames
// A RIFF file holds at most 4 GiB; past that the capture stops growing.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

std::mutex open_lock;
std::vector<WavCapture*> open_captures;
bool at_exit_registered = false;

// Little-endian whatever the host's byte order: 0x1234 becomes 34 12 00 00.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::array<uint8_t, 44> header(uint32_t data_bytes) {
  std::array<uint8_t, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  put32(&h[4], 36 + data_bytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(&h[16], 16);
  put16(&h[20], 1);         // PCM
  put16(&h[22], 2);         // channels
  put32(&h[24], RATE);      // frames per second
  put32(&h[28], RATE * 2);  // bytes per second
  put16(&h[32], 2);         // bytes per frame
  put16(&h[34], 8);         // bits per sample
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], data_bytes);
  return h;
}

}  // namespace

WavCapture::~WavCapture() {
  close();
}

bool WavCapture::open(const std::string& path, std::string& error) {
  // Finishes an earlier file and takes it off the list, so this object is never listed twice.
  close();
  // Never waits for a reader (a named pipe nobody reads is refused at once).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "wb");
    if (!file_) ::close(fd);
  }
  if (!file_) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  frames_ = 0;
  write_failed_ = false;
  error_.clear();
  path_ = path;
  buffer_.clear();
  buffer_.reserve(FLUSH_BYTES);
  finish_header();
  const std::lock_guard<std::mutex> guard(open_lock);
  open_captures.push_back(this);
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit(close_all_at_exit);
  }
  return true;
}

void WavCapture::write(AudioFrame frame) {
  if (!file_ || (frames_ + 1) * 2 > MAX_DATA_BYTES) return;
  buffer_.push_back(frame.left);
  buffer_.push_back(frame.right);
  ++frames_;
  if (buffer_.size() >= FLUSH_BYTES) flush();
}

void WavCapture::note_failure() {
  if (write_failed_) return;
  write_failed_ = true;
  error_ = "cannot write " + path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
  std::fprintf(stderr, "GROVIK_CAPTURE: %s\n", error_.c_str());
}

void WavCapture::flush() {
  if (!file_) return;
  // Cleared so that a failure which sets no errno is reported as EIO, not with a stale reason.
  errno = 0;
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    note_failure();
  // Emptied even after a failed write, so the buffer cannot keep growing.
  buffer_.clear();
  finish_header();
}

void WavCapture::finish_header() {
  const auto h = header(static_cast<uint32_t>(frames_ * 2));
  const long end = std::ftell(file_);
  errno = 0;
  bool ok =
      std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
  // The first header leaves the position at byte 44, where the data starts. Later calls must go
  // back to the end, or the next block would overwrite earlier sound.
  if (end > static_cast<long>(h.size())) ok = std::fseek(file_, end, SEEK_SET) == 0 && ok;
  ok = std::fflush(file_) == 0 && ok;
  if (!ok) note_failure();
}

void WavCapture::close() {
  if (!file_) return;
  flush();
  errno = 0;
  if (std::fclose(file_) != 0) note_failure();
  file_ = nullptr;
  const std::lock_guard<std::mutex> guard(open_lock);
  open_captures.erase(std::remove(open_captures.begin(), open_captures.end(), this),
                      open_captures.end());
}

void WavCapture::close_all_at_exit() {
  std::vector<WavCapture*> captures;
  {
    // Works on a copy because close() takes this same mutex and erases from the list.
    const std::lock_guard<std::mutex> guard(open_lock);
    captures = open_captures;
  }
  for (WavCapture* c : captures) c->close();
}

}  // namespace pc
