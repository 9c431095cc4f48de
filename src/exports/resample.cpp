#include "resample.h"

#include <soxr.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>

#include "export_out.h"

namespace {

constexpr uint64_t IN_RATE = 10000;
// Far beyond the very-high-quality filter's reach at 10,000 frames a second.
constexpr uint64_t CONTEXT_FRAMES = 2500;
// Output frames a segment makes, about: short ones first, so the writer starts early, then
// longer ones, each of which costs the filter's making once.
constexpr uint64_t FIRST_SEGMENT_OUT_FRAMES = 1 << 15;
constexpr uint64_t SEGMENT_OUT_FRAMES = 1 << 19;
constexpr unsigned MAX_THREADS = 8;

uint64_t round_up(uint64_t v, uint64_t unit) {
  return (v + unit - 1) / unit * unit;
}

// Scales the values and returns the largest magnitude among them. The maxima are kept in lanes
// of their own, so the loop is vectorised (a single running maximum is not).
float scale(float* v, std::size_t n, float gain) {
  constexpr std::size_t LANES = 16;
  float lane[LANES] = {};
  std::size_t i = 0;
  for (; i + LANES <= n; i += LANES) {
    for (std::size_t j = 0; j < LANES; ++j) {
      const float x = v[i + j] * gain;
      v[i + j] = x;
      const float a = x < 0 ? -x : x;
      lane[j] = lane[j] < a ? a : lane[j];
    }
  }
  float peak = 0.0f;
  for (; i < n; ++i) {
    v[i] *= gain;
    const float a = v[i] < 0 ? -v[i] : v[i];
    peak = peak < a ? a : peak;
  }
  for (const float a : lane) {
    peak = peak < a ? a : peak;
  }
  return peak;
}

}  // namespace

// One segment: its input with the context around it, and the part of its output that is kept.
struct Resampler::Job {
  std::vector<float> in;
  std::vector<float> out;
  std::vector<uint8_t> bytes;  // the kept frames encoded, when there is an encoder
  uint64_t keep_from = 0;      // output frames of the context before
  uint64_t keep = 0;           // output frames kept
  float gain = 1.0f;
  float peak = 0.0f;
  bool ok = true;
  bool finished = false;  // under the pool's lock

  // On a worker's own resampler, made once and cleared for each segment.
  void run(soxr_t& s, int channels, int rate, const Encode& encode) {
    const auto ch = static_cast<std::size_t>(channels);
    if (s == nullptr) {
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
      q.passband_end = 0.99;
      q.stopband_begin = 1.0;
      const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
      soxr_error_t error = nullptr;
      s = soxr_create(static_cast<double>(IN_RATE), rate, static_cast<unsigned>(ch), &error, &io,
                      &q, &rt);
      ok = s != nullptr && error == nullptr;
    } else {
      ok = soxr_clear(s) == nullptr;
    }
    const uint64_t need = keep_from + keep;
    out.resize(static_cast<std::size_t>(need) * ch + ch);
    std::size_t have = 0;
    const float* at = in.data();
    std::size_t left = in.size() / ch;
    // In pieces the resampler's working set keeps to the cache.
    constexpr std::size_t PIECE = 2048;
    while (ok && have < need) {
      std::size_t used = 0;
      std::size_t made = 0;
      const std::size_t n = std::min(left, PIECE);
      const std::size_t room = std::min(out.size() / ch - have, 8 * PIECE);
      ok = soxr_process(s, n > 0 ? at : nullptr, n, n > 0 ? &used : nullptr, out.data() + have * ch,
                        room, &made) == nullptr;
      if (left == 0 && made == 0) {
        break;  // flushed: silence makes up the rest
      }
      at += used * ch;
      left -= used;
      have += made;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(have, need) * ch),
              out.end(), 0.0f);
    peak = scale(out.data() + keep_from * ch, static_cast<std::size_t>(keep) * ch, gain);
    if (ok && encode) {
      bytes.clear();
      ok = encode(out.data() + keep_from * ch, static_cast<std::size_t>(keep), bytes);
    }
  }
};

// The workers and the writer, and the segments between them, all under one lock.
class Resampler::Pool {
 public:
  Pool(unsigned threads, int channels, int rate, Out& out, Encode& encode, Write& write_bytes)
      : channels_(channels),
        rate_(rate),
        out_(out),
        encode_(encode),
        write_(write_bytes),
        limit_(static_cast<std::size_t>(threads) + 2) {
    if (!EXPORT_THREADS) {
      return;  // add() does the work
    }
    for (unsigned i = 0; i < threads; ++i) {
      workers_.emplace_back([this] { work(); });
    }
    writer_ = std::thread([this] { hand_on(); });
  }
  ~Pool() {
    abandon();
    if (here_ != nullptr) {
      soxr_delete(here_);
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) {
      t.join();
    }
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A job to fill, one given back by the writer when there is one; waits while too many are out.
  std::unique_ptr<Job> job() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return order_.size() < limit_ || failed_; });
    if (spare_.empty()) {
      return std::make_unique<Job>();
    }
    std::unique_ptr<Job> j = std::move(spare_.back());
    spare_.pop_back();
    return j;
  }
  void add(std::unique_ptr<Job> j) {
    if (!EXPORT_THREADS) {
      // The segment made and handed on here, in order as they come.
      if (!failed_) {
        j->run(here_, channels_, rate_, encode_);
        failed_ = !(j->ok && hand_on_one(*j));
      }
      spare_.push_back(std::move(j));
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      j->finished = false;
      queue_.push_back(j.get());
      order_.push_back(std::move(j));
    }
    wake_.notify_one();
  }
  // Every segment handed on, the writer gone; false when the output failed.
  bool close() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    done_.notify_all();
    if (writer_.joinable()) {
      writer_.join();
    }
    return !failed_;
  }
  bool failed() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }
  // Segments still out are dropped, not handed on; the writer is gone when it returns.
  void abandon() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
    }
    close();
  }
  float peak() const { return peak_; }

 private:
  void work() {
    soxr_t soxr = nullptr;
    for (;;) {
      Job* j = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) {
          break;
        }
        j = queue_.front();
        queue_.pop_front();
      }
      j->run(soxr, channels_, rate_, encode_);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        j->finished = true;  // the worker does not touch the job after this
      }
      done_.notify_all();
    }
    if (soxr != nullptr) {
      soxr_delete(soxr);
    }
  }

  // The writer: finished segments in order, to `out` or `write`.
  void hand_on() {
    for (;;) {
      std::unique_ptr<Job> j;
      bool ok = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] {
          return (!order_.empty() && order_.front()->finished) || (closing_ && order_.empty());
        });
        if (order_.empty()) {
          return;
        }
        j = std::move(order_.front());
        order_.pop_front();
        ok = j->ok && !failed_;
      }
      ok = ok && hand_on_one(*j);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        failed_ = failed_ || !ok;
        spare_.push_back(std::move(j));
      }
      room_.notify_all();
    }
  }

  // A finished segment to `out` or `write`, on the writer's thread (or the caller's).
  bool hand_on_one(const Job& j) {
    peak_ = std::max(peak_, j.peak);
    if (write_) {
      return j.bytes.empty() || write_(j.bytes.data(), j.bytes.size());
    }
    return j.keep == 0 || out_(j.out.data() + j.keep_from * static_cast<std::size_t>(channels_),
                               static_cast<std::size_t>(j.keep));
  }

  int channels_;
  int rate_;
  Out& out_;
  Encode& encode_;
  Write& write_;
  std::size_t limit_;  // segments out at once
  std::vector<std::thread> workers_;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable wake_;            // work for the workers
  std::condition_variable done_;            // a segment finished, or the end
  std::condition_variable room_;            // the writer took one
  std::deque<Job*> queue_;                  // to be resampled
  std::deque<std::unique_ptr<Job>> order_;  // every segment out, in the output's order
  std::vector<std::unique_ptr<Job>> spare_;
  float peak_ = 0.0f;  // the writer's
  bool failed_ = false;
  bool closing_ = false;
  bool stop_ = false;
  soxr_t here_ = nullptr;  // the resampler of the caller's thread, without threads
};

uint64_t Resampler::segment_for(uint64_t out_frames) const {
  return round_up(std::max<uint64_t>(out_frames * IN_RATE / static_cast<uint64_t>(rate_), 1),
                  align_);
}

uint64_t Resampler::frames_at(uint64_t in_frames, int rate_hz) {
  return (in_frames * static_cast<uint64_t>(rate_hz) + IN_RATE / 2) / IN_RATE;
}

Resampler::Resampler(int channels, int rate_hz, Out out, unsigned threads)
    : channels_(channels), rate_(rate_hz), out_(std::move(out)) {
  align_ = IN_RATE / std::gcd(IN_RATE, static_cast<uint64_t>(rate_hz));
  context_ = round_up(CONTEXT_FRAMES, align_);
  segment_ = segment_for(FIRST_SEGMENT_OUT_FRAMES);
  if (threads == 0) {
    threads = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_THREADS);
  }
  if (rate_ != static_cast<int>(IN_RATE)) {
    pool_ = std::make_unique<Pool>(threads, channels_, rate_, out_, encode_, write_);
  }
}

Resampler::~Resampler() = default;

bool Resampler::take(const float* in, std::size_t n) {
  if (!ok_) {
    return false;
  }
  const auto ch = static_cast<std::size_t>(channels_);
  total_in_ += n;
  if (!pool_) {
    scratch_.assign(in, in + n * ch);
    peak_ = std::max(peak_, scale(scratch_.data(), scratch_.size(), gain_));
    if (encode_) {
      bytes_.clear();
      return ok_ = encode_(scratch_.data(), n, bytes_) && write_(bytes_.data(), bytes_.size());
    }
    return ok_ = out_(scratch_.data(), n);
  }
  in_.insert(in_.end(), in, in + n * ch);
  // A segment once the context after it has come too.
  while (total_in_ >= next_ + segment_ + context_) {
    submit(next_ + segment_, false);
  }
  return ok_ = !pool_->failed();
}

bool Resampler::finish() {
  if (!pool_ || !ok_) {
    return ok_;
  }
  if (next_ < total_in_ || total_in_ == 0) {
    submit(total_in_, true);
  }
  ok_ = pool_->close();
  peak_ = pool_->peak();
  return ok_;
}

void Resampler::abandon() {
  ok_ = false;
  if (pool_) {
    pool_->abandon();
  }
}

void Resampler::submit(uint64_t end, bool final) {
  const auto ch = static_cast<std::size_t>(channels_);
  const uint64_t start = next_;
  const uint64_t from = start >= context_ ? start - context_ : 0;
  const uint64_t to = final ? total_in_ : end + context_;
  std::unique_ptr<Job> job = pool_->job();
  job->ok = true;
  job->in.assign(in_.begin() + static_cast<std::ptrdiff_t>((from - base_) * ch),
                 in_.begin() + static_cast<std::ptrdiff_t>((to - base_) * ch));
  const auto rate = static_cast<uint64_t>(rate_);
  job->keep_from = (start - from) * rate / IN_RATE;
  job->keep =
      final ? frames_at(total_in_, rate_) - start * rate / IN_RATE : (end - start) * rate / IN_RATE;
  job->gain = gain_;
  next_ = end;
  segment_ = std::min(2 * segment_, segment_for(SEGMENT_OUT_FRAMES));
  // Keep only the context the next segment needs.
  const uint64_t keep_from = next_ >= context_ ? next_ - context_ : 0;
  if (keep_from > base_) {
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>((keep_from - base_) * ch));
    base_ = keep_from;
  }
  pool_->add(std::move(job));
}
