/*
 * Runs a private jackd for a test and records what grovik sends through it. start() forks the
 * server and polls until a probe client can join. JackRecorder then joins by server name, and its
 * own thread links three input ports to grovik's while JACK calls process() each period. process()
 * fills buffers sized beforehand and counts what it stored; close() stops the thread and the
 * client, then copies the counted part into the public vectors, which are complete only after
 * that.
 */
#include "jack_server.h"

#include <jack/midiport.h>
#include <jack/transport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace e2e {

namespace {

void quiet(const char* /*text*/) {}

// Null when the server cannot be joined. JackNoStartServer makes that a plain failure; without it
// JACK could launch a server itself.
jack_client_t* join(const char* client, const std::string& server) {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_status_t status{};
  return jack_client_open(client, static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                          &status, server.c_str());
}

}  // namespace

JackServer::~JackServer() {
  // kill() with 0 or -1 would signal a whole group or every process it may reach, so a server that
  // never started must stop here.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Up to 300 waits of 10 ms, about 3 seconds, for an orderly exit before SIGKILL; waitpid also
  // reaps the child.
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool JackServer::start(std::string& why) {
  static int count = 0;
  // The process id separates test runs side by side, the counter separates servers within one run.
  name_ = "grovik-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  const std::string rate = std::to_string(RATE), period = std::to_string(PERIOD);
  pid_ = fork();
  if (pid_ < 0) {
    why = "cannot fork";
    return false;
  }
  if (pid_ == 0) {
    // Its own process group, so a test run stopped early leaves no server behind it.
    setpgid(0, 0);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    // Synchronous: each cycle waits for every client, so a loaded machine slows the dummy
    // server down instead of dropping a client's cycle.
    execlp("jackd", "jackd", "--no-realtime", "--sync", "-n", name_.c_str(), "-d", "dummy", "-r",
           rate.c_str(), "-p", period.c_str(), static_cast<char*>(nullptr));
    // Reached only if execlp fails; the parent reads 127 as jackd missing. _exit leaves the
    // parent's copied stdio buffers unflushed.
    _exit(127);
  }
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped, so the destructor must not signal a number the system may
      // reuse.
      pid_ = -1;
      why = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "jackd is not installed"
                                                            : "jackd would not start";
      return false;
    }
    if (jack_client_t* c = join("grovik-probe", name_)) {
      jack_client_close(c);
      return true;
    }
    usleep(10000);
  }
  // pid_ stays set, so the destructor still ends the silent server.
  why = "jackd did not answer within 5 seconds";
  return false;
}

JackRecorder::~JackRecorder() {
  close();
}

bool JackRecorder::open(const std::string& server, std::string& why) {
  // All buffers get their full size before activation, so process() never allocates on JACK's
  // thread.
  l_.assign(MOST_FRAMES, 0.0f);
  r_.assign(MOST_FRAMES, 0.0f);
  raw_.resize(MOST_EVENTS);
  periods_.resize(MOST_PERIODS);
  client_ = join("grovik-recorder", server);
  if (!client_) {
    why = "cannot join " + server;
    return false;
  }
  in_left_ = jack_port_register(client_, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  in_right_ = jack_port_register(client_, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  in_midi_ = jack_port_register(client_, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client_, process, this);
  if (!in_left_ || !in_right_ || !in_midi_ || jack_activate(client_) != 0) {
    why = "the recorder's ports";
    return false;
  }
  connector_ = std::thread([this] { connect_loop(); });
  return true;
}

void JackRecorder::connect_loop() {
  // Each port as soon as grovik's client is active (a port of a client not yet running cannot
  // be connected).
  const std::array<std::pair<const char*, jack_port_t*>, 3> links = {
      {{"grovik:left", in_left_}, {"grovik:right", in_right_}, {"grovik:midi_out", in_midi_}}};
  std::array<bool, 3> done{};
  while (!stop_) {
    bool all = true;
    for (std::size_t i = 0; i < links.size(); ++i) {
      if (!done[i]) {
        const int rc = jack_connect(client_, links[i].first, jack_port_name(links[i].second));
        // EEXIST means the link is already there, which counts as done.
        done[i] = rc == 0 || rc == EEXIST;
      }
      all = all && done[i];
    }
    if (all) {
      if (const char** ports = jack_get_ports(client_, "^grovik:", nullptr, 0)) {
        for (int i = 0; ports[i]; ++i) grovik_ports.emplace_back(ports[i]);
        jack_free(static_cast<void*>(ports));
      }
      // Set last: process() records nothing until all three links exist, so frame 0 belongs to a
      // period after that.
      connected_ = true;
      return;
    }
    usleep(200);
  }
}

int JackRecorder::process(jack_nframes_t n, void* self) {
  auto* r = static_cast<JackRecorder*>(self);
  if (!r->connected_) return 0;
  // Frames counted period by period: the frame time a late client reads may be the next
  // cycle's already.
  const uint64_t at = r->first_ + r->counted_;
  r->started_ = true;
  r->counted_ += n;
  const auto* l = static_cast<const float*>(jack_port_get_buffer(r->in_left_, n));
  const auto* rt = static_cast<const float*>(jack_port_get_buffer(r->in_right_, n));
  const std::size_t from = at - r->first_;
  // Samples past MOST_FRAMES are dropped, while counted_ goes on so later events keep their
  // frames.
  for (jack_nframes_t i = 0; i < n && from + i < MOST_FRAMES; ++i) {
    r->l_[from + i] = l[i];
    r->r_[from + i] = rt[i];
  }
  r->frames_ = std::min<std::size_t>(from + n, MOST_FRAMES);
  void* midi = jack_port_get_buffer(r->in_midi_, n);
  const uint32_t count = jack_midi_get_event_count(midi);
  for (uint32_t i = 0; i < count && r->nraw_ < MOST_EVENTS; ++i) {
    jack_midi_event_t e;
    if (jack_midi_event_get(&e, midi, i) != 0) continue;
    RawMidi& m = r->raw_[r->nraw_++];
    // e.time is the offset within the period: offset 10 in the third period of 256 gives 512 + 10
    // = 522.
    m.frame = at + e.time;
    // RawMidi holds three bytes, so a longer message keeps only its first three.
    m.size = static_cast<uint8_t>(std::min<std::size_t>(e.size, 3));
    std::memcpy(m.data.data(), e.buffer, m.size);
  }
  if (r->nperiods_ < MOST_PERIODS) {
    jack_position_t pos;
    const jack_transport_state_t state = jack_transport_query(r->client_, &pos);
    TransportAt& t = r->periods_[r->nperiods_++];
    t.frame = at;
    t.rolling = state == JackTransportRolling;
    // Bar, beat, tick and bpm mean something only when this is true.
    t.bbt = (pos.valid & JackPositionBBT) != 0;
    t.bar = pos.bar;
    t.beat = pos.beat;
    t.tick = pos.tick;
    t.bpm = pos.beats_per_minute;
  }
  return 0;
}

void JackRecorder::close() {
  // A second call, such as the destructor's after an explicit close(), ends here and appends no
  // MIDI twice.
  if (!client_) return;
  stop_ = true;
  // The thread uses client_, so it must end before the client is closed.
  if (connector_.joinable()) connector_.join();
  // Once deactivated, JACK no longer calls process(), so its plain counters and buffers can be
  // read below.
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
  left.assign(l_.begin(), l_.begin() + static_cast<std::ptrdiff_t>(frames_));
  right.assign(r_.begin(), r_.begin() + static_cast<std::ptrdiff_t>(frames_));
  for (std::size_t i = 0; i < nraw_; ++i) {
    midi.push_back({raw_[i].frame, std::vector<uint8_t>(raw_[i].data.begin(),
                                                        raw_[i].data.begin() + raw_[i].size)});
  }
  transport.assign(periods_.begin(), periods_.begin() + static_cast<std::ptrdiff_t>(nperiods_));
}

}  // namespace e2e
