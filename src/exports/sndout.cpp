#include "sndout.h"

#include <algorithm>
#include <cerrno>

namespace {
constexpr std::size_t BLOCK = 1 << 20;
constexpr std::size_t BLOCKS_OUT = 4;  // on their way at once, at most
}  // namespace

SndOut::SndOut(EXPORT_OUT& file) : file_(file) {
  if (EXPORT_THREADS) {
    thread_ = std::thread([this] { work(); });
  }
  buf_.reserve(BLOCK);
}

SndOut::~SndOut() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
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
  wait_idle();
  return !failed();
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
    buf_.insert(buf_.end(), b, b + n);
    if (buf_.size() >= BLOCK) {
      hand_over();
    }
  } else {
    // Back into what was written (the header): after everything before it.
    hand_over();
    wait_idle();
    if (!failed() && !file_.write_at(b, static_cast<std::size_t>(n), pos_)) {
      const std::lock_guard<std::mutex> lock(mutex_);
      ok_ = false;
      error_ = errno;
    }
    buf_at_ = std::max(buf_at_, pos_ + n);  // appending goes on from the end
  }
  pos_ += n;
  end_ = std::max(end_, pos_);
  return failed() ? 0 : n;
}

void SndOut::hand_over() {
  if (buf_.empty()) {
    return;
  }
  const auto size = static_cast<sf_count_t>(buf_.size());
  if (!EXPORT_THREADS) {
    // No writing thread: the block is written here, and gathering goes on in the same buffer.
    if (ok_ && !file_.write_at(buf_.data(), buf_.size(), buf_at_)) {
      ok_ = false;
      error_ = errno;
    }
    buf_at_ += size;
    buf_.clear();
    return;
  }
  std::vector<uint8_t> next;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.size() < BLOCKS_OUT; });
    queue_.push_back(Block{std::move(buf_), buf_at_});
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  wake_.notify_one();
  buf_at_ += size;
  next.clear();
  next.reserve(BLOCK);
  buf_ = std::move(next);
}

void SndOut::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

bool SndOut::failed() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !ok_;
}

void SndOut::work() {
  for (;;) {
    Block block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) {
        return;
      }
      block = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    const bool ok = file_.write_at(block.bytes.data(), block.bytes.size(), block.at);
    const int err = errno;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!ok && ok_) {
        ok_ = false;
        error_ = err;
      }
      busy_ = false;
      spare_.push_back(std::move(block.bytes));
    }
    idle_.notify_all();
  }
}
