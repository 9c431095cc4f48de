// The SDL2 host: real time, one audio device fed from the card's FIFO by SDL's own callback, and
// the window that shows the visual page at 4:3 with the mouse and keyboard of the machine.
// While the program waits, the host sleeps until the next window event, the speakers' next need
// or the machine's next due interrupt. The window is drawn in software on its own surface, so
// no GL library is loaded. SDL is included only by this host's source.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capturing_host.h"
#include "sdl_x11.h"

struct SDL_Window;

namespace pc {

class SdlHost : public CapturingHost {
 public:
  static constexpr const char* TITLE = "GROVIK 2.0 Drum Machine";
  static constexpr int DEFAULT_W = 1280;
  static constexpr int DEFAULT_H = 960;
  static constexpr Nanos PRESENT_INTERVAL_NS = 16'666'667;  // at most 60 pictures a second
  static constexpr Nanos EVENT_INTERVAL_NS = 1'000'000;     // input looked at every millisecond
  // A wait ends by this at the latest, whatever is due.
  static constexpr Nanos LONGEST_WAIT_NS = 100 * NS_PER_MS;
  // While frames flow and nothing wakes the host when the speakers take them, the card is
  // topped up this often: well inside the FIFO's lead, and less than the audio device's
  // callbacks are apart.
  static constexpr Nanos SPEAKER_STEP_NS = 10 * NS_PER_MS;
  // The most the FIFO's lead grows to after gaps on a loaded machine (from its 40 ms).
  static constexpr unsigned MAX_LEAD_MS = 200;

  // What SDL's audio thread shares with the host: the FIFO it drains, and the way it wakes a
  // host waiting without the window when it has taken frames the card sent.
  struct AudioLink {
    AudioFifo* fifo = nullptr;
    std::mutex lock;
    std::condition_variable woken;
    bool wake = false;
    void notify();
  };

  SdlHost();
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  Nanos now() override;
  void idle(Nanos ns) override;
  void wait(Machine& machine) override;
  void pump(Machine& machine) override;
  bool open_display(std::string& reason) override;
  void close_display() override;
  void attach(Machine& machine) override;
  void hand_over_speakers(Nanos step) override { speakers_step_ = step; }
  void detach(Machine& machine) override;

  // When a wait that begins at `t` ends at the latest: the machine's next due interrupt, the
  // speakers' next need, a held-back picture's time, LONGEST_WAIT_NS; `t` itself when input
  // or an interrupt came since the last wait, which the program has then to look at first.
  Nanos wake_time(Machine& machine, Nanos t);

  bool has_audio_device() const { return audio_device_ != 0; }
  bool display_open() const { return window_ != nullptr; }
  uint64_t pictures_presented() const { return presented_; }
  // The window's size now, for tests.
  void window_size(int& w, int& h) const;

  // Window pixel to screen pixel, for a picture of `view_w` x `view_h` at (view_x, view_y).
  static void map_pointer(int wx, int wy, int view_x, int view_y, int view_w, int view_h, int& x,
                          int& y);
  // The largest 4:3 picture of `w` x `h` centred in a window of that size.
  static void fit_4_3(int w, int h, int& view_x, int& view_y, int& view_w, int& view_h);
  // The window size to open with on a screen of `w` x `h` (usable area).
  static void initial_size(int screen_w, int screen_h, int& w, int& h);

 private:
  void events(Machine& machine);
  void present(Machine& machine, bool force);
  void closed(Machine& machine);
  void sleep_until(Nanos until);

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  uint32_t audio_device_ = 0;
  AudioFifo* fifo_ = nullptr;
  AudioLink link_;
  Nanos speakers_step_ = 0;  // another part plays the FIFO, and wants a wake this often
  bool audio_init_ = false;
  SDL_Window* window_ = nullptr;
  X11Link x11_;                  // the window's X11 connection, when it has one
  std::vector<uint32_t> rgb_;    // the composed picture, kept between frames
  std::vector<uint32_t> shown_;  // the picture the window shows, to redraw only what changed
  uint64_t shown_generation_ = ~uint64_t{0};
  uint64_t presented_ = 0;
  Nanos last_present_ = 0;
  Nanos opened_at_ = 0;
  bool drawn_ = false;  // the program has waited since the window opened
  Nanos last_events_ = 0;
  bool dirty_ = true;
  bool close_pending_ = false;
  bool events_waiting_ = false;  // a wait ended on an event: look at once
  bool handed_input_ = false;    // input handed to the machine since the last wait
  uint64_t served_seen_ = 0;     // the machine's interrupts served at the last wait
  char suppress_text_ = 0;       // the keypad's + or -, already sent as its key
};

}  // namespace pc
