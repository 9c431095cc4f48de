// A JACK server of the test's own (the dummy driver, a name of its own, no real-time
// scheduling, every client waited for) and a client that records what grovik's ports send: both
// audio ports, the MIDI port and the transport, every sample and event at its frame on the server's
// clock.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class JackServer {
 public:
  static constexpr unsigned RATE = 48000;
  static constexpr unsigned PERIOD = 256;
  JackServer() = default;
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;
  // False, with the reason, when jackd cannot run here at all.
  bool start(std::string& why);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int pid_ = -1;
};

struct MidiAt {
  uint64_t frame = 0;
  std::vector<uint8_t> bytes;
};

struct TransportAt {
  uint64_t frame = 0;  // the period's first frame
  bool rolling = false;
  bool bbt = false;
  int32_t bar = 0, beat = 0, tick = 0;
  double bpm = 0;
};

class JackRecorder {
 public:
  static constexpr std::size_t MOST_FRAMES = 60 * JackServer::RATE;
  static constexpr std::size_t MOST_EVENTS = 100000;
  static constexpr std::size_t MOST_PERIODS = MOST_FRAMES / JackServer::PERIOD;
  JackRecorder() = default;
  ~JackRecorder();
  JackRecorder(const JackRecorder&) = delete;
  JackRecorder& operator=(const JackRecorder&) = delete;

  // Joins `server` and connects grovik's ports the moment they appear.
  bool open(const std::string& server, std::string& why);
  void close();

  // After close(): what was recorded, from the first period after the ports were connected,
  // frames counted from there.
  uint64_t first_frame() const { return first_; }
  std::vector<float> left, right;  // frame first_frame() + i
  std::vector<MidiAt> midi;
  std::vector<TransportAt> transport;
  // Ports grovik had, as "grovik:NAME".
  std::vector<std::string> grovik_ports;

 private:
  static int process(jack_nframes_t n, void* self);
  void connect_loop();
  struct RawMidi {
    uint64_t frame;
    uint8_t size;
    std::array<uint8_t, 3> data;
  };
  jack_client_t* client_ = nullptr;
  jack_port_t* in_left_ = nullptr;
  jack_port_t* in_right_ = nullptr;
  jack_port_t* in_midi_ = nullptr;
  std::thread connector_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  bool started_ = false;
  uint64_t first_ = 0;
  uint64_t counted_ = 0;  // frames of the periods recorded
  std::size_t frames_ = 0;
  std::vector<RawMidi> raw_;
  std::size_t nraw_ = 0;
  std::vector<TransportAt> periods_;
  std::size_t nperiods_ = 0;
  std::vector<float> l_, r_;
};

}  // namespace e2e
