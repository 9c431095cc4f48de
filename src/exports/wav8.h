// The render's own WAV file: 8-bit unsigned PCM at 10,000 frames a second, written as the
// buffers come. Stereo bytes arrive as the kernel mixes them (the share that grows with the pan
// first) and are written with that first byte as the right channel.
#pragma once

#include <cstdint>
#include <string>

#include "export_out.h"
#include "render.h"

// Bytes of sound a WAV file can hold: its RIFF size field counts them, the header and the pad.
inline constexpr uint64_t WAV_MAX_DATA = 0xFFFFFFFFull - 36 - 1;

class Wav8Sink final : public RENDER_SINK {
 public:
  Wav8Sink(EXPORT_OUT& file, int channels) : file_(file), channels_(channels) {}
  // The header, with sizes that finish() fills in.
  bool begin();
  bool take(const uint8_t* bytes, uint32_t len) override;
  // The pad byte and the header's sizes; false, with errno set, when a write failed.
  bool finish();
  uint64_t frames() const { return data_ / static_cast<uint64_t>(channels_); }

 private:
  bool flush();
  EXPORT_OUT& file_;
  int channels_;
  uint64_t data_ = 0;
  std::size_t used_ = 0;
  bool failed_ = false;
  uint8_t buf_[1 << 16] = {};
};

struct WAV8_RESULT {
  uint64_t frames = 0;
  int channels = 1;
};

// The program's own render of `req` (the program loaded): 8-bit, 10,000 frames a second, the
// mixer's bytes, as a WAV file into `out`; false with `error` set.
bool faithful_render(const RENDER_REQUEST& req, EXPORT_OUT& out, WAV8_RESULT& result,
                     EXPORT_ERROR& error);

// "N frames, H:MM:SS.ss of sound, B bytes": how long a render would be, for a refusal.
std::string render_length_text(uint64_t frames, double rate, uint64_t bytes);
