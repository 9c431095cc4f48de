#include "sndout.h"

#include <algorithm>
#include <cerrno>

namespace {
// Large enough that the writes are few, small enough that little memory is touched anew.
constexpr std::size_t BLOCK = 1 << 18;
}  // namespace

SndOut::SndOut(EXPORT_OUT& file) : file_(file) {
  buf_.reserve(BLOCK);
}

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
  return std::max(end_, buf_at_ + static_cast<sf_count_t>(buf_.size()));
}

sf_count_t SndOut::seek(sf_count_t at, int whence) {
  const sf_count_t base = whence == SEEK_CUR ? pos_ : whence == SEEK_END ? length() : 0;
  pos_ = base + at;
  return pos_;
}

sf_count_t SndOut::write(const void* p, sf_count_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  if (pos_ == buf_at_ + static_cast<sf_count_t>(buf_.size())) {
    if (buf_.size() + static_cast<std::size_t>(n) > buf_.capacity()) {
      hand_over();  // the block goes as it is, not copied into a larger one
    }
    buf_.insert(buf_.end(), b, b + n);
    if (buf_.size() >= BLOCK) {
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
  if (buf_.empty()) {
    return;
  }
  if (ok_ && !file_.write_at(buf_.data(), buf_.size(), buf_at_)) {
    ok_ = false;
    error_ = errno;
  }
  buf_at_ += static_cast<sf_count_t>(buf_.size());
  buf_.clear();
}
