// The JACK host: a client named "grovik" with audio ports "left" and "right" and the MIDI port
// "midi_out". The card's frames leave by the ports, resampled to the server's rate; the player's
// hits leave as notes on channel 10 and its tempo as MIDI clock, each at the frame where its
// sound does; with GROVIK_JACK_TRANSPORT=1 the client is the timebase master while the program
// plays, and rolls and stops the transport with it. The window, the keys and the clock stay with
// the host it wraps. Only the process and timebase callbacks run on JACK's thread, and they take
// what they need from two rings.
#pragma once

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "capturing_host.h"
#include "jack_feed.h"
#include "jack_period.h"

namespace pc {

class JackHost final : public CapturingHost {
 public:
  static constexpr const char* CLIENT = "grovik";

  explicit JackHost(CapturingHost* inner);
  ~JackHost() override;
  JackHost(const JackHost&) = delete;
  JackHost& operator=(const JackHost&) = delete;

  // Joins the server (never starting one); false, with the reason, when there is none.
  bool open(std::string& why);
  // Gives the wrapped host back, when open() failed.
  CapturingHost* give_back() { return std::exchange(inner_, nullptr); }
  PlayLink& link() { return *feed_; }

  Nanos now() override { return inner_->now(); }
  void idle(Nanos ns) override { inner_->idle(ns); }
  void wait(Machine& machine) override;
  void pump(Machine& machine) override;
  bool open_display(std::string& reason) override { return inner_->open_display(reason); }
  void close_display() override { inner_->close_display(); }
  void attach(Machine& machine) override;
  void detach(Machine& machine) override;

 private:
  static int process(jack_nframes_t n, void* self);
  static void timebase(jack_transport_state_t state, jack_nframes_t n, jack_position_t* pos,
                       int new_pos, void* self);
  static int buffer_size(jack_nframes_t n, void* self);
  static void shutdown(void* self);
  void keep_timebase();
  void close();

  CapturingHost* inner_;
  jack_client_t* client_ = nullptr;
  jack_port_t* left_ = nullptr;
  jack_port_t* right_ = nullptr;
  jack_port_t* midi_ = nullptr;
  jack_ringbuffer_t* audio_ring_ = nullptr;
  jack_ringbuffer_t* event_ring_ = nullptr;
  std::unique_ptr<JackFeed> feed_;
  std::unique_ptr<JackPeriod> period_;
  bool transport_ = false;
  bool master_ = false;
  std::atomic<uint32_t> period_frames_{0};
  std::atomic<bool> gone_{false};  // the server shut down
  bool gone_told_ = false;
  uint64_t shorts_seen_ = 0;
  Machine* machine_ = nullptr;
};

}  // namespace pc
