#include "resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <numeric>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint64_t IN_RATE = 10000;
// Input frames a piece holds: the resampler's working set stays in the cache.
constexpr std::size_t PIECE_FRAMES = 8192;
constexpr std::size_t PIECES_OUT = 8;  // on their way to the resampler's thread, at most
// The mixer, faster than the resampler, waits for room until the queue is down to this many: one
// wake for several pieces, not one for each.
constexpr std::size_t PIECES_LOW = 2;

// The stretches remembered. Past REACH frames of input on either side of a stretch, the filter's
// taps change nothing a float holds of its output (3,000 frames is half as much again as it takes).
constexpr uint64_t REACH = 3000;
// A stretch is handed on from memory only once this much of the stream after it has come: soxr
// gives its outputs about 15,500 input frames late, and the stretch before must be finished
// first, from the real stream after it.
constexpr uint64_t AHEAD = 32768;
// Stretches end where a line of the song begins, rounded up to the period of the two rates:
// lines shorter than BLOCK_MIN go with those after them, and a stretch ends after BLOCK_MAX
// frames when no line begins before.
constexpr uint64_t BLOCK_MIN = 4096;
constexpr uint64_t BLOCK_MAX = 65536;
// Rates whose period with the kit's is longer remember nothing.
constexpr uint64_t PHASE_MOST = 1000;
constexpr uint64_t STEP = 2000;  // frames fed at a time to finish a stretch

uint64_t round_up(uint64_t x, uint64_t p) {
  return (x + p - 1) / p * p;
}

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

}  // namespace

// Four at a time where it can.
float scale_frames(const float* v, float* to, std::size_t n, float gain, uint64_t& clipped) {
  float peak = 0.0f;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 g = _mm_set1_ps(gain);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 top = _mm_set1_ps(TOP);
  const __m128 bottom = _mm_set1_ps(-1.0f);
  __m128 most = _mm_setzero_ps();
  __m128i over = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_mul_ps(_mm_loadu_ps(v + i), g);
    const __m128 a = _mm_andnot_ps(sign, x);
    most = _mm_max_ps(most, a);
    over = _mm_sub_epi32(over, _mm_castps_si128(_mm_cmpgt_ps(a, one)));
    _mm_storeu_ps(to + i, _mm_min_ps(_mm_max_ps(x, bottom), top));
  }
  alignas(16) float m[4];
  alignas(16) uint32_t c[4];
  _mm_store_ps(m, most);
  _mm_store_si128(reinterpret_cast<__m128i*>(c), over);
  for (int j = 0; j < 4; ++j) {
    peak = peak < m[j] ? m[j] : peak;
    clipped += c[j];
  }
#endif
  for (; i < n; ++i) {
    const float x = v[i] * gain;
    const float a = x < 0 ? -x : x;
    peak = peak < a ? a : peak;
    clipped += a > 1.0f ? 1u : 0u;
    to[i] = x > TOP ? TOP : x < -1.0f ? -1.0f : x;
  }
  return peak;
}

// Stretches of the stream at the kit's rate, each with the input around it that its output
// depends on, and that output before the gain.
struct Resampler::Memory {
  struct Entry {
    std::size_t hash = 0;
    std::vector<float> window;
    std::vector<float> out;
    uint64_t hits = 0;
    uint64_t born = 0;
    std::size_t bytes() const { return (window.size() + out.size()) * sizeof(float); }
  };
  explicit Memory(std::size_t room) : budget(room) {}

  // Of every 61st value and the length: enough to tell stretches apart, which are then compared
  // whole.
  static std::size_t hash_of(const float* w, std::size_t n) {
    constexpr std::size_t STRIDE = 61;
    std::vector<float> some;
    some.reserve(n / STRIDE + 1);
    for (std::size_t i = 0; i < n; i += STRIDE) {
      some.push_back(w[i]);
    }
    return std::hash<std::string_view>{}(std::string_view(
               reinterpret_cast<const char*>(some.data()), some.size() * sizeof(float))) ^
           n;
  }
  Entry* find(std::size_t hash, const float* w, std::size_t n) {
    for (Entry& e : entries) {
      if (e.hash == hash && e.window.size() == n &&
          std::memcmp(e.window.data(), w, n * sizeof(float)) == 0) {
        return &e;
      }
    }
    return nullptr;
  }
  // A stretch made, kept when room can be found: the one used least (the oldest of those)
  // gives way.
  void keep(Entry&& made) {
    const std::size_t size = made.bytes();
    if (size > budget) {
      return;
    }
    while (bytes + size > budget && !entries.empty()) {
      auto least = entries.begin();
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->hits < least->hits || (it->hits == least->hits && it->born < least->born)) {
          least = it;
        }
      }
      bytes -= least->bytes();
      entries.erase(least);
    }
    made.born = clock++;
    bytes += size;
    entries.push_back(std::move(made));
  }

  std::size_t budget;
  std::size_t bytes = 0;
  uint64_t clock = 0;
  std::vector<Entry> entries;
  // Stretches whose output is still being gathered, the stream's output frames [begin, end):
  // soxr gives a stretch's last outputs while the next ones are fed.
  struct Making {
    Entry entry;
    uint64_t begin = 0;
    uint64_t end = 0;
  };
  std::deque<Making> making;
};

uint64_t Resampler::frames_at(uint64_t in_frames, int rate_hz) {
  return (in_frames * static_cast<uint64_t>(rate_hz) + IN_RATE / 2) / IN_RATE;
}

Resampler::Resampler(int channels, int rate_hz, Out out, unsigned threads, std::size_t memo_bytes)
    : channels_(channels), rate_(rate_hz), out_(std::move(out)) {
  in_.reserve(PIECE_FRAMES * static_cast<std::size_t>(channels_));
  if (rate_ != static_cast<int>(IN_RATE)) {
    soxr_ = make_soxr(channels_, rate_);
    ok_ = soxr_ != nullptr;
    phase_ = IN_RATE / std::gcd(IN_RATE, static_cast<uint64_t>(rate_));
    if (memo_bytes > 0 && phase_ <= PHASE_MOST) {
      memory_ = std::make_unique<Memory>(memo_bytes);
    }
    reach_ = round_up(REACH, phase_);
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

void Resampler::mark_line(uint64_t frame) {
  if (memory_ != nullptr) {
    marks_.push_back(frame);
  }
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
  piece.lines.swap(marks_);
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
    pend_.insert(pend_.end(), piece.frames.begin(), piece.frames.end());
    lines_.insert(lines_.end(), piece.lines.begin(), piece.lines.end());
    have_ += left;
    if (!advance(piece.last)) {
      return false;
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

// Frames handed on after the gain, no more than the length asked for; scaled where they are, or
// (`from`) from elsewhere into them.
bool Resampler::emit(float* frames, std::size_t n, const float* from) {
  n = static_cast<std::size_t>(std::min<uint64_t>(n, target_ - emitted_));
  if (n == 0) {
    return true;
  }
  const auto ch = static_cast<std::size_t>(channels_);
  emitted_ += n;
  if (unscaled_) {
    return out_(from != nullptr ? from : frames, n);
  }
  peak_ = std::max(peak_,
                   scale_frames(from != nullptr ? from : frames, frames, n * ch, gain_, clipped_));
  return out_(frames, n);
}

uint64_t Resampler::out_at(uint64_t in_frame) const {
  return in_frame * static_cast<uint64_t>(rate_) / IN_RATE;
}

// soxr's outputs in out_buf_, the stream's from next_out_ on: those before accept_end handed on,
// those after held back until the stretch they belong to has been looked up (from memory, it
// takes their place; resampled, they are its first), and those before next_out_ dropped: they
// were handed on from memory already, or belong to input fed again for the filter's reach.
bool Resampler::collect(std::size_t made, uint64_t accept_end) {
  const auto ch = static_cast<std::size_t>(channels_);
  const int64_t first = static_cast<int64_t>(made_) + shift_out_;
  made_ += made;
  const int64_t end = first + static_cast<int64_t>(made);
  const auto ahead = static_cast<int64_t>(next_out_ + held_.size() / ch);
  if (end <= ahead) {
    return true;
  }
  if (first > ahead) {
    return false;  // a gap in the output: never, as the stretches are fed
  }
  const float* from = out_buf_.data() + static_cast<std::size_t>(ahead - first) * ch;
  if (held_.empty()) {
    // Handed on from where they are, the rest held.
    const auto n = static_cast<std::size_t>(std::max<int64_t>(
        0, std::min<int64_t>(end, static_cast<int64_t>(std::min<uint64_t>(accept_end, INT64_MAX))) -
               ahead));
    if (n > 0 && !deliver(out_buf_.data() + static_cast<std::size_t>(ahead - first) * ch, n)) {
      return false;
    }
    const float* stop = out_buf_.data() + made * ch;
    held_.insert(held_.end(), from + n * ch, stop);
    return true;
  }
  const float* stop = out_buf_.data() + made * ch;
  held_.insert(held_.end(), from, stop);
  return release(accept_end);
}

// The outputs held back, handed on up to the stream's output frame `upto`.
bool Resampler::release(uint64_t upto) {
  const auto ch = static_cast<std::size_t>(channels_);
  if (upto <= next_out_ || held_.empty()) {
    return true;
  }
  const auto n = static_cast<std::size_t>(std::min<uint64_t>(held_.size() / ch, upto - next_out_));
  if (!deliver(held_.data(), n)) {
    return false;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n * ch));
  return true;
}

// Output frames of the stream from next_out_ on: gathered for the stretches being remembered,
// and handed on.
bool Resampler::deliver(float* at, std::size_t n) {
  const auto ch = static_cast<std::size_t>(channels_);
  if (memory_ != nullptr) {
    Memory& m = *memory_;
    for (Memory::Making& k : m.making) {
      const uint64_t from = std::max<uint64_t>(next_out_, k.begin);
      const uint64_t to = std::min<uint64_t>(next_out_ + n, k.end);
      if (from < to) {
        const float* p = at + (from - next_out_) * ch;
        k.entry.out.insert(k.entry.out.end(), p, p + (to - from) * ch);
      }
    }
    while (!m.making.empty() && m.making.front().end <= next_out_ + n) {
      m.keep(std::move(m.making.front().entry));
      m.making.pop_front();
    }
  }
  next_out_ += n;
  return emit(at, n);
}

// soxr fed the stream from where it stands up to the stream's frame `to`.
bool Resampler::feed(uint64_t to, uint64_t accept_end) {
  auto* s = static_cast<soxr_t>(soxr_);
  const auto ch = static_cast<std::size_t>(channels_);
  const uint64_t from = static_cast<uint64_t>(static_cast<int64_t>(fed_) + shift_);
  if (to <= from) {
    return true;
  }
  const std::size_t room = (PIECE_FRAMES * static_cast<std::size_t>(rate_)) / IN_RATE + 64;
  out_buf_.resize(room * ch);
  const float* at = pend_.data() + (from - pend_at_) * ch;
  auto left = static_cast<std::size_t>(to - from);
  while (left > 0) {
    std::size_t used = 0;
    std::size_t made = 0;
    const std::size_t part = std::min<std::size_t>(left, PIECE_FRAMES);
    if (soxr_process(s, at, part, &used, out_buf_.data(), room, &made) != nullptr) {
      return false;
    }
    at += used * ch;
    left -= used;
    fed_ += used;
    if (!collect(made, accept_end)) {
      return false;
    }
  }
  return true;
}

// The stretch [begin, end) resampled: soxr goes on from where it stands when it has been fed the
// stream without a gap since REACH frames before the stretch and has given no output of it yet;
// else it is fed the REACH frames before it again first. The last stretch empties soxr.
bool Resampler::resample_block(uint64_t begin, uint64_t end, bool last, bool keep,
                               std::size_t hash) {
  const auto ch = static_cast<std::size_t>(channels_);
  if (keep) {
    Memory::Making k;
    const float* w = pend_.data() + (begin - reach_ - pend_at_) * ch;
    const std::size_t n = (end - begin + 2 * reach_) * ch;
    k.entry.window.assign(w, w + n);
    k.entry.hash = hash;
    k.begin = out_at(begin);
    k.end = out_at(end);
    k.entry.out.reserve((k.end - k.begin) * ch);
    memory_->making.push_back(std::move(k));
  }
  ++resampled_;
  // What soxr gave of this stretch while the one before was finished.
  const uint64_t end_out = last ? UINT64_MAX : out_at(end);
  if (!release(end_out)) {
    return false;
  }
  const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(fed_) + shift_);
  const bool whole = contig_ == 0 || contig_ + reach_ <= begin;
  const int64_t soxr_next = static_cast<int64_t>(made_) + shift_out_;
  const auto ahead = static_cast<int64_t>(next_out_ + held_.size() / ch);
  const bool goes_on =
      whole && at + reach_ >= begin && (held_.empty() ? soxr_next <= ahead : soxr_next == ahead);
  if (!goes_on) {
    held_.clear();
    if (begin < reach_ || fed_ % phase_ != 0 || begin % phase_ != 0 || next_out_ != out_at(begin)) {
      return false;  // never: stretches after the first begin past the reach, on the period
    }
    const uint64_t from = begin - reach_;
    shift_ = static_cast<int64_t>(from) - static_cast<int64_t>(fed_);
    shift_out_ = shift_ / static_cast<int64_t>(phase_) * static_cast<int64_t>(out_at(phase_));
    contig_ = from;
  }
  if (!feed(end, end_out)) {
    return false;
  }
  if (!last) {
    return true;
  }
  auto* s = static_cast<soxr_t>(soxr_);
  for (;;) {
    std::size_t made = 0;
    if (soxr_process(s, nullptr, 0, nullptr, out_buf_.data(), out_buf_.size() / ch, &made) !=
        nullptr) {
      return false;
    }
    if (made == 0) {
      return true;
    }
    if (!collect(made, UINT64_MAX)) {
      return false;
    }
  }
}

// Where the stretch from block_ ends: false while the stream has not come far enough to say
// (the line marks come before the frames of their lines).
bool Resampler::find_end(bool last, uint64_t& end) {
  const uint64_t lo = block_ + BLOCK_MIN;
  const uint64_t hi = block_ + BLOCK_MAX;
  while (!lines_.empty() && lines_.front() < lo) {
    lines_.pop_front();
  }
  uint64_t cut = hi;
  if (!lines_.empty() && lines_.front() < hi) {
    cut = lines_.front();
  } else if (have_ < hi && !last) {
    return false;
  }
  end = std::min(round_up(cut, phase_), have_);
  return end < have_ || last;
}

bool Resampler::advance(bool last) {
  const auto ch = static_cast<std::size_t>(channels_);
  if (memory_ == nullptr) {
    // Nothing remembered: the stream fed as it comes, on the period until its end.
    const uint64_t to = have_;
    if (to > block_) {
      if (!resample_block(block_, to, last, false)) {
        return false;
      }
      block_ = to;
    } else if (last && !resample_block(block_, block_, true, false)) {
      return false;
    }
  } else {
    while (block_ < have_) {
      uint64_t end = 0;
      if (!find_end(last, end) || (!last && end + AHEAD > have_)) {
        break;  // more of the stream first
      }
      const bool final = end >= have_;
      const bool may_keep = !final && block_ >= reach_ && end + AHEAD <= have_ &&
                            block_ % phase_ == 0 && end % phase_ == 0;
      Memory::Entry* hit = nullptr;
      std::size_t hash = 0;
      if (may_keep) {
        // The stretches before finished first, from the real stream after them (what soxr gives of
        // this one meanwhile held back), so that a line played twice running is found the
        // second time.
        const uint64_t begin_out = out_at(block_);
        while (next_out_ < begin_out) {
          const auto at = static_cast<uint64_t>(static_cast<int64_t>(fed_) + shift_);
          const uint64_t to = std::min(round_up(at + STEP, phase_), have_ / phase_ * phase_);
          if (to <= at || !feed(to, begin_out)) {
            return false;
          }
        }
        const float* w = pend_.data() + (block_ - reach_ - pend_at_) * ch;
        const std::size_t n = (end - block_ + 2 * reach_) * ch;
        hash = Memory::hash_of(w, n);
        hit = memory_->find(hash, w, n);
      }
      if (hit != nullptr) {
        ++hit->hits;
        ++reused_;
        scratch_.resize(hit->out.size());
        const std::size_t frames = scratch_.size() / ch;
        // What soxr gave of the stretch meanwhile gives way; of the stream after it, is kept.
        const std::size_t drop = std::min(held_.size(), scratch_.size());
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
        next_out_ += frames;
        if (!emit(scratch_.data(), frames, hit->out.data())) {
          return false;
        }
      } else if (!resample_block(block_, end, final, may_keep, hash)) {
        return false;
      }
      block_ = end;
    }
  }
  // The stream before what the next stretch and soxr's going on may need, let go once it is as
  // long as what is kept (so that each frame is moved about once).
  const uint64_t keep_from = block_ >= reach_ ? block_ - reach_ : 0;
  if (keep_from > pend_at_ + PIECE_FRAMES && keep_from - pend_at_ >= have_ - keep_from) {
    pend_.erase(pend_.begin(),
                pend_.begin() + static_cast<std::ptrdiff_t>((keep_from - pend_at_) * ch));
    pend_at_ = keep_from;
  }
  return true;
}
