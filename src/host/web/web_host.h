// The browser hosts: the drum machine in a web page. The visual page is drawn on a canvas, the
// speakers are the page's audio graph, the keyboard and pointer are the page's, and the program's
// waiting lets the browser run (the program is compiled with Asyncify, so a wait can hand the
// browser its turn and come back where it was).
//
// WebHost runs in real time. WebScriptedHost runs a script on the scripted host's own clock, so a
// page opened with a script draws and plays exactly what the scripted host does; its shots are
// the canvas read back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_fifo.h"
#include "machine.h"
#include "picture_changes.h"
#include "scripted_host.h"

namespace pc {

// What both web hosts do with the page.
class WebPage {
 public:
  static constexpr Nanos PRESENT_INTERVAL_NS = 16'666'667;  // at most 60 pictures a second
  static constexpr std::size_t HAND_FRAMES = 300;           // 30 ms of frames to the page at once

  // The picture on the canvas when it changed, at most 60 times a second of `real` time.
  void present(Machine& machine, Nanos real, bool force);
  // Hands the machine the input the page has queued; a scripted run drops it.
  void input(Machine& machine, bool deliver);
  // The speakers take what their clock says has been heard since the first call, as the FIFO's
  // own clock would, and hand it to the page.
  void speakers(Machine& machine, Nanos clock);
  // Hands over the frames still held back, and the audio gaps as they are at the end.
  void flush(Machine& machine);
  // The audio gaps to the page, now and then (`force`: now).
  void report(Machine& machine, Nanos real, bool force = false);
  // When a changed picture held back by the rate of pictures is due; NEVER when none is.
  Nanos picture_due(Machine& machine) const;
  // Whether input was handed to the machine since the last call.
  bool take_handed();

 private:
  void hand();

  std::vector<uint32_t> rgb_;
  ShownPicture shown_;          // what the canvas shows
  std::vector<int32_t> rects_;  // where the last picture changed it
  uint64_t shown_generation_ = ~uint64_t{0};
  Nanos last_present_ = 0;
  bool presented_ = false;
  bool speakers_started_ = false;
  Nanos speakers_start_ = 0;
  uint64_t heard_ = 0;             // frames taken since the speakers started
  std::vector<AudioFrame> taken_;  // the frames of one look, kept for the next
  std::vector<uint8_t> held_;      // frames taken and not yet handed over, as pairs
  uint64_t held_from_ = 0;         // the first of them
  Nanos last_report_ = 0;
  uint64_t reported_gaps_ = ~uint64_t{0};
  bool handed_ = false;
};

// Real time: the page's clock, the audio graph's speakers, the page's keyboard and pointer.
class WebHost : public Host {
 public:
  // A wait shorter than this is not slept at once but added to the next (the browser's timers
  // are not finer than this).
  static constexpr Nanos SLEEP_MIN_NS = 4'000'000;
  // A stretch without a wait longer than this still gives the browser its turn.
  static constexpr Nanos YIELD_INTERVAL_NS = 50'000'000;
  // The longest a poll that found nothing sleeps: input wakes it sooner.
  static constexpr Nanos LONGEST_WAIT_NS = 100'000'000;
  // While frames flow, the speakers are looked at this often: each look hands the page one
  // chunk (HAND_FRAMES), so no look is made for half of one.
  static constexpr Nanos SPEAKER_STEP_NS = 30'000'000;

  Nanos now() override;
  void idle(Nanos ns) override;
  // Sleeps until the machine's next due interrupt, the speakers' next need, a held-back
  // picture's time or input, whichever comes first.
  void wait(Machine& machine) override;
  void pump(Machine& machine) override;
  bool open_display(std::string& reason) override;
  void close_display() override;
  void detach(Machine& machine) override;

 private:
  WebPage page_;
  Nanos wake_at_ = 0;
  Nanos last_yield_ = 0;
  bool display_open_ = false;
  uint64_t served_seen_ = 0;
};

// The scripted host's clock and script, on the page: the picture on the canvas, the speakers'
// frames handed to the page, and each shot the canvas read back.
class WebScriptedHost : public ScriptedHost {
 public:
  // A turn for the browser at least this often in real time.
  static constexpr Nanos YIELD_INTERVAL_NS = 10'000'000;

  explicit WebScriptedHost(std::vector<ScriptAction> actions);

  void idle(Nanos ns) override;
  void pump(Machine& machine) override;
  bool open_display(std::string& reason) override;
  void close_display() override;
  void detach(Machine& machine) override;

 protected:
  void speakers(Machine& machine) override;

 private:
  WebPage page_;
  Nanos last_yield_ = 0;
};

// The page's clock in nanoseconds since the program started.
Nanos page_now();

// The host the page asks for: the scripted one when it was opened with a script, else real time.
// Null, with a readable reason, when the script is not one.
std::unique_ptr<Host> make_web_host(std::string& error);

}  // namespace pc
