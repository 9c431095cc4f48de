#include "sndout.h"

#include <algorithm>
#include <cerrno>

namespace {
// Bytes a writer may store past what it takes (whole words for three-byte samples).
constexpr std::size_t SPARE = 8;
}  // namespace

// Large enough that the writes are few, small enough that little memory is touched anew.
SndOut::SndOut(EXPORT_OUT& file) : file_(file), buf_(BLOCK + SPARE) {}

SF_VIRTUAL_IO SndOut::io() {
  SF_VIRTUAL_IO v{};
  v.get_filelen = [](void* me) { return self(me).length(); };
  v.seek = [](sf_count_t at, int whence, void* me) { return self(me).seek(at, whence); };
  v.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
  v.write = [](const void* p, sf_count_t n, void* me) { return self(me).write(p, n); };
  v.tell = [](void* me) { return self(me).pos_; };
  return v;
}

bool SndOut::finish() {
  hand_over();
  return ok_;
}

sf_count_t SndOut::length() const {
  return std::max(end_, buf_at_ + static_cast<sf_count_t>(buf_len_));
}

uint8_t* SndOut::append_room(std::size_t n) {
  if (pos_ != buf_at_ + static_cast<sf_count_t>(buf_len_) || n > BLOCK) {
    return nullptr;
  }
  if (buf_len_ + n > BLOCK) {
    hand_over();
  }
  return buf_.data() + buf_len_;
}

void SndOut::appended(std::size_t n) {
  buf_len_ += n;
  pos_ += static_cast<sf_count_t>(n);
  end_ = std::max(end_, pos_);
  if (buf_len_ >= BLOCK) {
    hand_over();
  }
}

sf_count_t SndOut::seek(sf_count_t at, int whence) {
  const sf_count_t base = whence == SEEK_CUR ? pos_ : whence == SEEK_END ? length() : 0;
  pos_ = base + at;
  return pos_;
}

sf_count_t SndOut::write(const void* p, sf_count_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  if (pos_ == buf_at_ + static_cast<sf_count_t>(buf_len_)) {
    auto len = static_cast<std::size_t>(n);
    if (buf_len_ + len > BLOCK) {
      hand_over();  // the block goes as it is, not copied into a larger one
    }
    if (len > BLOCK) {
      // Larger than a block: written as it is.
      if (ok_ && !file_.write_at(b, len, buf_at_)) {
        ok_ = false;
        error_ = errno;
      }
      buf_at_ += n;
      len = 0;
    }
    std::copy(b, b + len, buf_.data() + buf_len_);
    buf_len_ += len;
    if (buf_len_ >= BLOCK) {
      hand_over();
    }
  } else {
    // Back into what was written (the header): after everything before it.
    hand_over();
    if (ok_ && !file_.write_at(b, static_cast<std::size_t>(n), pos_)) {
      ok_ = false;
      error_ = errno;
    }
    buf_at_ = std::max(buf_at_, pos_ + n);  // appending goes on from the end
  }
  pos_ += n;
  end_ = std::max(end_, pos_);
  return ok_ ? n : 0;
}

void SndOut::hand_over() {
  if (buf_len_ == 0) {
    return;
  }
  if (ok_ && !file_.write_at(buf_.data(), buf_len_, buf_at_)) {
    ok_ = false;
    error_ = errno;
  }
  buf_at_ += static_cast<sf_count_t>(buf_len_);
  buf_len_ = 0;
}
