/*
 * Writes the mixer's 8-bit buffers as a PCM WAV file. faithful_render asks render_frames for the
 * length and refuses a render too long for the format, then calls begin(), lets render_run hand
 * its buffers to take(), and closes with finish(). The order matters: begin() leaves the two size
 * fields at zero, take() gathers the bytes in buf_, and finish() flushes the rest before it fills
 * the sizes in.
 */
#include "wav8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "grvkern.h"

namespace {

void le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr std::size_t HEADER = 44;

}  // namespace

bool Wav8Sink::begin() {
  uint8_t h[HEADER] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  le32(h + 16, 16);
  le16(h + 20, 1);  // PCM
  le16(h + 22, static_cast<uint16_t>(channels_));
  le32(h + 24, OUTPUT_RATE);
  // At one byte a sample the block size, two lines down, is simply the channel count.
  le32(h + 28, OUTPUT_RATE * static_cast<uint32_t>(channels_));
  le16(h + 32, static_cast<uint16_t>(channels_));
  le16(h + 34, 8);
  h[36] = 'd';
  h[37] = 'a';
  h[38] = 't';
  h[39] = 'a';
  return file_.write_all(h, sizeof h);
}

bool Wav8Sink::flush() {
  if (used_ > 0 && !file_.write_all(buf_, used_)) {
    failed_ = true;
  }
  used_ = 0;
  return !failed_;
}

bool Wav8Sink::take(const uint8_t* bytes, uint32_t len) {
  if (failed_) {
    return false;
  }
  // data_ counts the bytes accepted, buffered ones included. The limit keeps the RIFF size, 36 +
  // data_ + pad, within its 32 bits.
  if (data_ + len > WAV_MAX_DATA) {
    failed_ = true;
    errno = EFBIG;
    return false;
  }
  // Stereo buffers hold whole frames: their bytes change places here, a block at a time.
  for (uint32_t i = 0; i < len;) {
    const std::size_t room = sizeof buf_ - used_;
    std::size_t n = std::min<std::size_t>(len - i, room);
    if (channels_ == 2) {
      n &= ~std::size_t{1};
      if (n == 0 && len - i == 1 && room > 0) {
        buf_[used_++] = bytes[i++];  // an odd byte at the end, as it is
        continue;
      }
      for (std::size_t k = 0; k < n; k += 2) {
        buf_[used_ + k] = bytes[i + k + 1];
        buf_[used_ + k + 1] = bytes[i + k];
      }
    } else {
      std::memcpy(buf_ + used_, bytes + i, n);
    }
    used_ += n;
    i += static_cast<uint32_t>(n);
    // n is 0 when the buffer is full, or in stereo when one byte of room is left for a pair.
    // Flushing makes room and the loop goes on from the same i.
    if (n == 0 && !flush()) {
      return false;
    }
  }
  data_ += len;
  return true;
}

bool Wav8Sink::finish() {
  if ((data_ & 1) != 0 && !failed_) {
    if (used_ == sizeof buf_ && !flush()) {
      return false;
    }
    buf_[used_++] = 0;  // the pad byte
  }
  if (!flush()) {
    return false;
  }
  uint8_t riff[4];
  uint8_t data[4];
  // The RIFF size counts the pad byte, the data size does not: 5 bytes of sound give 42 and 5.
  le32(riff, static_cast<uint32_t>(36 + data_ + (data_ & 1)));
  le32(data, static_cast<uint32_t>(data_));
  return file_.write_at(riff, 4, 4) && file_.write_at(data, 4, 40);
}

// 36,615,000 frames at 10,000 a second are 3,661.5 seconds: minutes is 61, in_minute 1.5, and the
// time reads 1:01:01.50.
std::string render_length_text(uint64_t frames, double rate, uint64_t bytes) {
  const double seconds = static_cast<double>(frames) / rate;
  const auto minutes = static_cast<unsigned long long>(seconds / 60);
  const double in_minute = seconds - 60.0 * static_cast<double>(minutes);
  char text[160];
  std::snprintf(text, sizeof text, "%llu frames, %llu:%02llu:%05.2f of sound, %llu bytes",
                static_cast<unsigned long long>(frames), minutes / 60, minutes % 60, in_minute,
                static_cast<unsigned long long>(bytes));
  return text;
}

bool faithful_render(const RENDER_REQUEST& req, EXPORT_OUT& out, WAV8_RESULT& result,
                     EXPORT_ERROR& error) {
  const char* why = nullptr;
  // The length is known before anything is written, from the player's first pass.
  const uint64_t frames = render_frames(req, &why);
  if (frames == 0) {
    error.kind = EXPORT_ERROR::Kind::program;
    error.text = why;
    return false;
  }
  const int channels = cfg.stereo ? 2 : 1;
  // Allows for the longest tail, so a render that might outgrow the format is refused before its
  // header is written.
  const uint64_t most = (frames + (req.tail ? RENDER_TAIL_MAX_FRAMES : 0)) * channels;
  if (most > WAV_MAX_DATA) {
    error.kind = EXPORT_ERROR::Kind::too_long;
    error.text = "the render would be " +
                 render_length_text(frames, OUTPUT_RATE, frames * channels) +
                 "; a WAV file holds at most 4 GiB (fewer loops, or mono)";
    return false;
  }
  Wav8Sink wav(out, channels);
  errno = 0;
  if (!wav.begin() || !render_run(req, &wav, nullptr, &why) || !wav.finish()) {
    error.kind = EXPORT_ERROR::Kind::write;
    error.err = errno;
    return false;
  }
  result.frames = wav.frames();
  result.channels = channels;
  return true;
}
