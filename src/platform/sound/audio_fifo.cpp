#include "audio_fifo.h"

#include <algorithm>

#include "wav_capture.h"

namespace pc {

namespace {
// Half the card's full swing: loud enough to hear, room left for the card under it.
constexpr int TONE_AMPLITUDE = 48;
}  // namespace

AudioFifo::AudioFifo() : ring_(CAPACITY_FRAMES) {}

void AudioFifo::set_lead_ms(unsigned ms) {
  const std::lock_guard<std::mutex> guard(lock_);
  ms = std::clamp(ms, 1u, 1000u);
  lead_ = std::size_t{RATE_HZ} * ms / 1000;
}

void AudioFifo::set_lead_growth(unsigned max_ms) {
  const std::lock_guard<std::mutex> guard(lock_);
  max_lead_ = max_ms == 0 ? 0 : std::size_t{RATE_HZ} * std::clamp(max_ms, 1u, 1000u) / 1000;
}

void AudioFifo::set_speaker_chunk(std::size_t frames) {
  const std::lock_guard<std::mutex> guard(lock_);
  chunk_ = std::min<std::size_t>(frames, RATE_HZ);
}

std::size_t AudioFifo::lead_frames() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return lead_;
}

std::size_t AudioFifo::room() {
  const std::lock_guard<std::mutex> guard(lock_);
  // Never more than the FIFO holds: a frame the card was given room for is never dropped.
  const std::size_t keep = std::min(lead_ + chunk_, ring_.size());
  return count_ < keep ? keep - count_ : 0;
}

void AudioFifo::push(AudioFrame frame) {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    if (count_ == ring_.size()) {
      // Past a whole second of lead the oldest frame goes: the card was told there is no room.
      head_ = (head_ + 1) % ring_.size();
      --count_;
    }
    ring_[(head_ + count_) % ring_.size()] = frame;
    ++count_;
    in_gap_ = false;
  }
  if (capture_) capture_->write(frame);
}

void AudioFifo::set_playing(bool playing) {
  const std::lock_guard<std::mutex> guard(lock_);
  playing_ = playing;
  if (!playing) in_gap_ = false;
}

void AudioFifo::drain(AudioFrame* out, std::size_t frames) {
  const std::lock_guard<std::mutex> guard(lock_);
  for (std::size_t i = 0; i < frames; ++i) {
    AudioFrame f;
    if (count_ > 0) {
      f = ring_[head_];
      head_ = (head_ + 1) % ring_.size();
      --count_;
    } else if (playing_ && !in_gap_) {
      in_gap_ = true;
      ++gaps_;
      // The program answered too late for this lead: it gets more time from now on.
      if (lead_ < max_lead_)
        lead_ = std::min(max_lead_, lead_ + std::size_t{RATE_HZ} * LEAD_GROWTH_MS / 1000);
    }
    // The tone is left out above the frame rate's limit rather than folded into a false pitch.
    if (tone_hz_ > 0 && tone_hz_ * 2 <= RATE_HZ) {
      const bool high = tone_phase_ < RATE_HZ;
      tone_phase_ = (tone_phase_ + tone_hz_ * 2) % (RATE_HZ * 2);
      const int d = high ? TONE_AMPLITUDE : -TONE_AMPLITUDE;
      f.left = static_cast<uint8_t>(std::clamp(f.left + d, 0, 255));
      f.right = static_cast<uint8_t>(std::clamp(f.right + d, 0, 255));
    }
    if (out) out[i] = f;
  }
}

void AudioFifo::drain_until(Nanos now) {
  if (!clock_started_) {
    clock_started_ = true;
    clock_start_ = now;
    return;
  }
  if (now < clock_start_) return;
  const uint64_t due = (now - clock_start_) / (1'000'000'000ull / RATE_HZ);
  if (due <= clock_drained_) return;
  // Beyond a full FIFO more frames change nothing but the count of what was heard.
  const uint64_t n = std::min<uint64_t>(due - clock_drained_, CAPACITY_FRAMES + 1);
  clock_drained_ = due;
  drain(nullptr, static_cast<std::size_t>(n));
}

void AudioFifo::set_tone(unsigned hz) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (hz != tone_hz_) tone_phase_ = 0;
  tone_hz_ = hz;
}

std::size_t AudioFifo::size() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

uint64_t AudioFifo::gaps() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return gaps_;
}

bool AudioFifo::playing() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return playing_;
}

}  // namespace pc
