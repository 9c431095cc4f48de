// The SDL2 host: real time, one audio device fed from the card's FIFO by SDL's own callback, and
// the window that shows the visual page at 4:3 with the mouse and keyboard of the machine.
// SDL is included only by this host's source.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "capturing_host.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace pc {

class SdlHost : public CapturingHost {
 public:
  static constexpr const char* TITLE = "GROVIK 2.0 Drum Machine";
  static constexpr int DEFAULT_W = 1280;
  static constexpr int DEFAULT_H = 960;
  static constexpr Nanos PRESENT_INTERVAL_NS = 16'666'667;  // at most 60 pictures a second
  static constexpr Nanos EVENT_INTERVAL_NS = 1'000'000;     // input looked at every millisecond

  SdlHost();
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  Nanos now() override;
  void idle(Nanos ns) override;
  void pump(Machine& machine) override;
  bool open_display(std::string& reason) override;
  void close_display() override;
  void attach(Machine& machine) override;
  void detach(Machine& machine) override;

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

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  uint32_t audio_device_ = 0;
  AudioFifo* fifo_ = nullptr;
  bool audio_init_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<uint32_t> rgb_;  // the composed picture, kept between frames
  uint64_t shown_generation_ = ~uint64_t{0};
  uint64_t presented_ = 0;
  Nanos last_present_ = 0;
  Nanos last_events_ = 0;
  bool dirty_ = true;
  bool close_pending_ = false;
  char suppress_text_ = 0;  // the keypad's + or -, already sent as its key
};

}  // namespace pc
