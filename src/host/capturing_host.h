// What both hosts share: GROVIK_CAPTURE, every frame the card's DAC played, written from the
// start of the run to its end.
#pragma once

#include <memory>
#include <string>

#include "audio_fifo.h"
#include "machine.h"
#include "wav_capture.h"

namespace pc {

class CapturingHost : public Host {
 public:
  // Takes an open capture (or null for none).
  void set_capture(std::unique_ptr<WavCapture> capture) { capture_ = std::move(capture); }
  WavCapture* capture() const { return capture_.get(); }

  // Another part plays the FIFO (the JACK host): this host leaves it alone, and a wait ends
  // after `step` at the latest so that the other part's ring is kept topped up.
  virtual void hand_over_speakers(Nanos step) { (void)step; }

  void attach(Machine& machine) override {
    if (machine.audio && capture_) machine.audio->set_capture(capture_.get());
  }
  void detach(Machine& machine) override {
    if (machine.audio) machine.audio->set_capture(nullptr);
    if (capture_) capture_->close();
  }

 private:
  std::unique_ptr<WavCapture> capture_;
};

}  // namespace pc
