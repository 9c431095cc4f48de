#include "resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint64_t IN_RATE = 10000;
// Input frames a piece holds: the resampler's working set stays in the cache.
constexpr std::size_t PIECE_FRAMES = 8192;
constexpr std::size_t PIECES_OUT = 8;  // on their way to the resampler's thread, at most
// The mixer, faster than the resampler, waits for room until the queue is down to this many: one
// wake for several pieces, not one for each.
constexpr std::size_t PIECES_LOW = 2;

soxr_t make_soxr(int channels, int rate) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
  q.passband_end = 0.99;
  q.stopband_begin = 1.0;
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(static_cast<double>(IN_RATE), rate, static_cast<unsigned>(channels),
                         &error, &io, &q, &rt);
  if (error != nullptr && s != nullptr) {
    soxr_delete(s);
    return nullptr;
  }
  return s;
}

// Full scale, as the file's integer formats take it: the float below 1.0, which libsndfile's
// conversion to 24 bits does not wrap.
constexpr float TOP = 0.99999994f;

// Scales the values, clips those past full scale and counts them; returns the largest magnitude
// after the gain, before clipping. The maxima and counts are kept in lanes of their own, so the
// loop is vectorised.
float scale(float* v, std::size_t n, float gain, uint64_t& clipped) {
  constexpr std::size_t LANES = 16;
  float lane[LANES] = {};
  uint32_t over[LANES] = {};
  std::size_t i = 0;
  for (; i + LANES <= n; i += LANES) {
    for (std::size_t j = 0; j < LANES; ++j) {
      const float x = v[i + j] * gain;
      const float a = x < 0 ? -x : x;
      lane[j] = lane[j] < a ? a : lane[j];
      over[j] += a > 1.0f ? 1u : 0u;
      v[i + j] = x > TOP ? TOP : x < -1.0f ? -1.0f : x;
    }
  }
  float peak = 0.0f;
  for (; i < n; ++i) {
    const float x = v[i] * gain;
    const float a = x < 0 ? -x : x;
    peak = peak < a ? a : peak;
    clipped += a > 1.0f ? 1u : 0u;
    v[i] = x > TOP ? TOP : x < -1.0f ? -1.0f : x;
  }
  for (std::size_t j = 0; j < LANES; ++j) {
    peak = peak < lane[j] ? lane[j] : peak;
    clipped += over[j];
  }
  return peak;
}

}  // namespace

uint64_t Resampler::frames_at(uint64_t in_frames, int rate_hz) {
  return (in_frames * static_cast<uint64_t>(rate_hz) + IN_RATE / 2) / IN_RATE;
}

Resampler::Resampler(int channels, int rate_hz, Out out, unsigned threads)
    : channels_(channels), rate_(rate_hz), out_(std::move(out)) {
  in_.reserve(PIECE_FRAMES * static_cast<std::size_t>(channels_));
  if (rate_ != static_cast<int>(IN_RATE)) {
    soxr_ = make_soxr(channels_, rate_);
    ok_ = soxr_ != nullptr;
    threaded_ = ok_ && threads != 1;
    if (threaded_) {
      thread_ = std::thread([this] { work(); });
    }
  }
}

Resampler::~Resampler() {
  abandon();
  if (soxr_ != nullptr) {
    soxr_delete(static_cast<soxr_t>(soxr_));
  }
}

bool Resampler::take(const float* in, std::size_t n) {
  if (!ok_) {
    return false;
  }
  const auto ch = static_cast<std::size_t>(channels_);
  total_in_ += n;
  while (n > 0) {
    const std::size_t room = PIECE_FRAMES - in_.size() / ch;
    const std::size_t part = std::min(n, room);
    in_.insert(in_.end(), in, in + part * ch);
    in += part * ch;
    n -= part;
    if (in_.size() / ch == PIECE_FRAMES) {
      hand(false);
      if (!ok_) {
        return false;
      }
    }
  }
  return ok_;
}

bool Resampler::finish() {
  return finish_at(frames_at(total_in_, rate_));
}

bool Resampler::finish_at(uint64_t out_frames) {
  if (!ok_) {
    return false;
  }
  hand(true, out_frames);
  if (threaded_) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return (queue_.empty() && !busy_) || failed_; });
      stop_ = true;
      ok_ = !failed_;
    }
    wake_.notify_all();
    thread_.join();
  }
  return ok_;
}

void Resampler::abandon() {
  ok_ = false;
  if (thread_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
  }
}

// The piece gathered, to the resampler's thread or resampled here.
void Resampler::hand(bool last, uint64_t target) {
  Piece piece;
  piece.last = last;
  piece.target = target;
  if (!threaded_) {
    piece.frames.swap(in_);
    ok_ = run(piece);
    piece.frames.clear();
    in_.swap(piece.frames);
    return;
  }
  std::vector<float> next;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < PIECES_OUT || failed_; });
    if (failed_) {
      ok_ = false;
      return;
    }
    piece.frames.swap(in_);
    queue_.push_back(std::move(piece));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  wake_.notify_one();
  next.clear();
  next.reserve(PIECE_FRAMES * static_cast<std::size_t>(channels_));
  in_ = std::move(next);
}

void Resampler::work() {
  for (;;) {
    Piece piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) {
        return;
      }
      piece = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    const bool ok = stopped() || run(piece);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failed_ = failed_ || !ok;
      busy_ = false;
      piece.frames.clear();
      spare_.push_back(std::move(piece.frames));
      if (queue_.size() > PIECES_LOW && !failed_) {
        continue;  // the mixer has room enough: no need to wake it
      }
    }
    room_.notify_all();
  }
}

bool Resampler::stopped() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

bool Resampler::run(const Piece& piece) {
  const auto ch = static_cast<std::size_t>(channels_);
  if (piece.last) {
    target_ = piece.target;
  }
  std::size_t left = piece.frames.size() / ch;
  if (soxr_ == nullptr) {
    // The kit's own rate: the frames as they are.
    out_buf_.assign(piece.frames.begin(), piece.frames.end());
    if (!emit(out_buf_.data(), left)) {
      return false;
    }
  } else {
    auto* s = static_cast<soxr_t>(soxr_);
    const std::size_t room = (PIECE_FRAMES * static_cast<std::size_t>(rate_)) / IN_RATE + 64;
    out_buf_.resize(room * ch);
    const float* at = piece.frames.data();
    // Everything of the piece taken in; at the end, the resampler emptied too.
    for (;;) {
      std::size_t used = 0;
      std::size_t made = 0;
      const bool flush = left == 0;
      if (flush && !piece.last) {
        break;
      }
      if (soxr_process(s, flush ? nullptr : at, left, flush ? nullptr : &used, out_buf_.data(),
                       room, &made) != nullptr) {
        return false;
      }
      at += used * ch;
      left -= used;
      if (!emit(out_buf_.data(), made)) {
        return false;
      }
      if (flush && made == 0) {
        break;
      }
    }
  }
  if (piece.last && emitted_ < target_) {
    // Made up with silence to the length asked for.
    out_buf_.resize(std::max<std::size_t>(out_buf_.size(), PIECE_FRAMES * ch));
    std::fill(out_buf_.begin(), out_buf_.end(), 0.0f);
    const std::size_t per = out_buf_.size() / ch;
    while (emitted_ < target_) {
      const auto n = static_cast<std::size_t>(std::min<uint64_t>(per, target_ - emitted_));
      if (!emit(out_buf_.data(), n)) {
        return false;
      }
    }
  }
  return true;
}

// Frames handed on after the gain, no more than the length asked for.
bool Resampler::emit(float* frames, std::size_t n) {
  n = static_cast<std::size_t>(std::min<uint64_t>(n, target_ - emitted_));
  if (n == 0) {
    return true;
  }
  const auto ch = static_cast<std::size_t>(channels_);
  peak_ = std::max(peak_, scale(frames, n * ch, gain_, clipped_));
  emitted_ += n;
  return out_(frames, n);
}
