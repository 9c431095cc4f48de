#include "jack_host.h"

#include <jack/midiport.h>
#include <jack/transport.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio_fifo.h"
#include "jack_host_factory.h"

namespace pc {

namespace {

// Half a second of frames at the server's rate beyond the periods, and events for many slices.
constexpr double RING_SECONDS = 0.5;
constexpr std::size_t EVENTS = 8192;

// libjack's own complaints (no server socket ...) give way to our one line.
void quiet(const char* /*text*/) {}

// What a period writes through the server: MIDI into the port's buffer, the transport.
class ServerSink final : public PeriodSink {
 public:
  ServerSink(jack_client_t* client, void* midi, bool transport)
      : client_(client), midi_(midi), transport_(transport) {}
  void midi(uint32_t offset, const uint8_t* data, std::size_t size) override {
    jack_midi_event_write(midi_, offset, data, size);
  }
  void transport(bool roll) override {
    if (!transport_) return;
    if (roll) {
      jack_transport_locate(client_, 0);
      jack_transport_start(client_);
    } else {
      jack_transport_stop(client_);
    }
  }

 private:
  jack_client_t* client_;
  void* midi_;
  bool transport_;
};

bool setting_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

JackHost::JackHost(CapturingHost* inner) : inner_(inner) {}

JackHost::~JackHost() {
  close();
  delete inner_;
}

void JackHost::close() {
  if (client_) {
    if (master_) jack_release_timebase(client_);
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
  }
  if (audio_ring_) jack_ringbuffer_free(audio_ring_);
  if (event_ring_) jack_ringbuffer_free(event_ring_);
  audio_ring_ = event_ring_ = nullptr;
}

bool JackHost::open(std::string& why) {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_status_t status{};
  client_ = jack_client_open(CLIENT, JackNoStartServer, &status);
  if (!client_) {
    why = (status & JackServerFailed) != 0 ? "no JACK server" : "the JACK server refused a client";
    return false;
  }
  const unsigned rate = jack_get_sample_rate(client_);
  const uint32_t period = jack_get_buffer_size(client_);
  period_frames_ = period;
  transport_ = setting_on("GROVIK_JACK_TRANSPORT");
  // Room for the longest target (eleven periods) and the resampler's blocks, with a margin.
  audio_ring_ = jack_ringbuffer_create(
      static_cast<std::size_t>(rate * RING_SECONDS + 16.0 * period) * JackPeriod::FRAME_BYTES);
  event_ring_ = jack_ringbuffer_create(EVENTS * sizeof(JackEvent));
  if (!audio_ring_ || !event_ring_) {
    why = "no memory for the JACK rings";
    close();
    return false;
  }
  // Locked in memory where the system allows it, so the process callback never waits on a page.
  jack_ringbuffer_mlock(audio_ring_);
  jack_ringbuffer_mlock(event_ring_);
  feed_ = std::make_unique<JackFeed>(rate, period, audio_ring_, event_ring_, transport_);
  period_ = std::make_unique<JackPeriod>(audio_ring_, event_ring_);
  const char* soxr_why = nullptr;
  if (!feed_->ok(soxr_why)) {
    why = std::string("no resampler: ") + soxr_why;
    close();
    return false;
  }
  left_ = jack_port_register(client_, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  right_ = jack_port_register(client_, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  midi_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!left_ || !right_ || !midi_) {
    why = "the JACK server refused the ports";
    close();
    return false;
  }
  feed_->set_listened([this] { return jack_port_connected(midi_) > 0; });
  jack_set_process_callback(client_, process, this);
  jack_set_buffer_size_callback(client_, buffer_size, this);
  jack_on_shutdown(client_, shutdown, this);
  if (jack_activate(client_) != 0) {
    why = "the JACK server would not run the client";
    close();
    return false;
  }
  // Heard at once: left and right to the first two speakers the server has.
  if (const char** out = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | JackPortIsInput)) {
    if (out[0]) {
      jack_connect(client_, jack_port_name(left_), out[0]);
      jack_connect(client_, jack_port_name(right_), out[1] ? out[1] : out[0]);
    }
    jack_free(static_cast<void*>(out));
  }
  return true;
}

int JackHost::process(jack_nframes_t n, void* self) {
  auto* h = static_cast<JackHost*>(self);
  auto* left = static_cast<float*>(jack_port_get_buffer(h->left_, n));
  auto* right = static_cast<float*>(jack_port_get_buffer(h->right_, n));
  void* midi = jack_port_get_buffer(h->midi_, n);
  jack_midi_clear_buffer(midi);
  ServerSink sink(h->client_, midi, h->transport_);
  if (h->transport_) {
    jack_position_t pos;
    if (jack_transport_query(h->client_, &pos) == JackTransportRolling) {
      h->period_->tie_transport(pos.frame);
    }
  }
  h->period_->run(n, left, right, sink);
  return 0;
}

void JackHost::timebase(jack_transport_state_t /*state*/, jack_nframes_t /*n*/,
                        jack_position_t* pos, int /*new_pos*/, void* self) {
  auto* h = static_cast<JackHost*>(self);
  JackBbt b;
  if (!h->period_->position(b, pos->frame)) return;
  pos->valid = JackPositionBBT;
  pos->bar = b.bar;
  pos->beat = b.beat;
  pos->tick = b.tick;
  pos->bar_start_tick = b.bar_start_tick;
  pos->beats_per_bar = JackBbt::BEATS_PER_BAR;
  pos->beat_type = 4;
  pos->ticks_per_beat = JackBbt::TICKS_PER_BEAT;
  pos->beats_per_minute = b.bpm;
}

int JackHost::buffer_size(jack_nframes_t n, void* self) {
  static_cast<JackHost*>(self)->period_frames_ = n;
  return 0;
}

void JackHost::shutdown(void* self) {
  static_cast<JackHost*>(self)->gone_ = true;
}

void JackHost::wait(Machine& machine) {
  inner_->wait(machine);
}

void JackHost::keep_timebase() {
  // The master while the program plays: from its run's start until the transport has stopped.
  const bool playing =
      feed_->in_run() || period_->rolling() || jack_ringbuffer_read_space(event_ring_) > 0;
  if (playing && !master_) {
    master_ = jack_set_timebase_callback(client_, 0, timebase, this) == 0;
  } else if (!playing && master_) {
    jack_release_timebase(client_);
    master_ = false;
  }
}

void JackHost::pump(Machine& machine) {
  inner_->pump(machine);
  if (gone_) {
    if (!gone_told_) {
      gone_told_ = true;
      std::fprintf(stderr, "GROVIK: the JACK server has gone; playing in silence\n");
    }
    // The speakers' pace by the clock, so the card keeps playing.
    if (machine.audio) machine.audio->drain_until(now());
    return;
  }
  feed_->set_period(period_frames_);
  // A period the ring ran short in: a longer ring from now on.
  if (const uint64_t s = period_->short_periods(); s != shorts_seen_) {
    shorts_seen_ = s;
    feed_->widen();
  }
  feed_->feed();
  if (transport_) keep_timebase();
}

void JackHost::attach(Machine& machine) {
  CapturingHost::attach(machine);
  machine_ = &machine;
  // A wake at least twice a period (and at least once in 5 ms) to keep the ring topped up.
  const Nanos period_ns = static_cast<Nanos>(period_frames_) * 1'000'000'000ull /
                          std::max<unsigned>(1, jack_get_sample_rate(client_));
  inner_->hand_over_speakers(std::clamp<Nanos>(period_ns / 2, NS_PER_MS, 5 * NS_PER_MS));
  inner_->attach(machine);
  feed_->set_fifo(machine.audio);
}

void JackHost::detach(Machine& machine) {
  // What the card sent, and the events it carries, leave the ports before the client goes.
  constexpr int MOST_MS = 2000;
  for (int ms = 0; ms < MOST_MS && !gone_ && client_; ++ms) {
    const bool events_left = feed_->pending() || jack_ringbuffer_read_space(event_ring_) > 0;
    if (!events_left && (!machine.audio || machine.audio->size() == 0)) break;
    feed_->feed();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int ms = 0; ms < MOST_MS && !gone_ && client_; ++ms) {
    if (jack_ringbuffer_read_space(audio_ring_) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  feed_->set_fifo(nullptr);
  machine_ = nullptr;
  if (const uint64_t gaps = period_->short_periods()) {
    std::fprintf(stderr, "GROVIK: JACK periods short of frames (gaps heard): %llu\n",
                 static_cast<unsigned long long>(gaps));
  }
  inner_->detach(machine);
  CapturingHost::detach(machine);
}

}  // namespace pc

extern "C" pc::CapturingHost* grovik_new_jack_host(pc::CapturingHost* inner, pc::PlayLink** link,
                                                   char* why, unsigned long why_size) {
  auto host = std::make_unique<pc::JackHost>(inner);
  std::string reason;
  if (!host->open(reason)) {
    host->give_back();
    if (why && why_size > 0) std::snprintf(why, why_size, "%s", reason.c_str());
    return nullptr;
  }
  if (link) *link = &host->link();
  return host.release();
}
