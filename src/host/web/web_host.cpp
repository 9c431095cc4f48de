#include "web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>

#include "audio_fifo.h"
#include "browser_input.h"
#include "page_calls.h"
#include "picture_changes.h"
#include "script.h"

namespace pc {

namespace {

constexpr Nanos NS_PER_FRAME = 1'000'000'000ull / AudioOut::RATE_HZ;
constexpr Nanos REPORT_INTERVAL_NS = 500'000'000;

}  // namespace

Nanos page_now() {
  static const double start_ms = emscripten_get_now();
  const double ms = emscripten_get_now() - start_ms;
  return ms > 0 ? static_cast<Nanos>(ms * 1e6) : 0;
}

void WebPage::present(Machine& machine, Nanos real, bool force) {
  if (!machine.video) return;
  const uint64_t g = machine.video->generation();
  if (!force && g == shown_generation_) return;
  if (!force && presented_ && real - last_present_ < PRESENT_INTERVAL_NS) return;
  shown_generation_ = g;
  rgb_.resize(std::size_t{VideoSource::WIDTH} * VideoSource::HEIGHT);
  machine.video->compose(rgb_.data());
  // Until something is drawn the page shows its own blank screen: a blank picture is not handed
  // over and takes none of the pictures' rate, so the first drawing is shown as soon as it comes.
  if (!presented_ && !force &&
      std::all_of(rgb_.begin(), rgb_.end(), [](uint32_t p) { return p == 0; }))
    return;
  last_present_ = real;
  presented_ = true;
  // Only what differs from the canvas goes to it; a change that leaves every pixel as it was
  // costs the page nothing.
  take_changes(rgb_.data(), VideoSource::WIDTH, VideoSource::HEIGHT, shown_, rects_);
  if (rects_.empty()) return;
  grovik_page_show(shown_.rgba.data(), VideoSource::WIDTH, VideoSource::HEIGHT, rects_.data(),
                   static_cast<int>(rects_.size() / 4));
}

void WebPage::input(Machine& machine, bool deliver) {
  double v[6] = {};
  char text[96] = {};
  for (;;) {
    const int kind = grovik_page_event(v, text, static_cast<int>(sizeof text));
    if (kind == 0) return;
    InputSink* in = machine.input;
    if (!deliver || !in) continue;
    handed_ = true;
    int x = 0, y = 0;
    canvas_point(v[0], v[1], v[2], v[3], x, y);
    switch (kind) {
      case 1: {
        // The page writes the key's name and its code one after the other, each ended.
        text[sizeof text - 1] = '\0';
        const std::string key(text);
        const std::size_t at = std::min(key.size() + 1, sizeof text - 1);
        const std::string code(text + at);
        const int mods = static_cast<int>(v[4]);
        KeyEvent k;
        if (browser_key(key, code, (mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, k))
          in->key(k);
        break;
      }
      case 2:
        in->mouse_motion(x, y);
        break;
      case 3:
      case 4: {
        const int b = static_cast<int>(v[4]);
        const MouseButton mb = b == 2   ? MouseButton::Right
                               : b == 1 ? MouseButton::Middle
                                        : MouseButton::Left;
        in->mouse_motion(x, y);
        if (b >= 0 && b <= 2) in->mouse_button(mb, kind == 3);
        break;
      }
      default:
        break;
    }
  }
}

void WebPage::speakers(Machine& machine, Nanos clock) {
  if (!machine.audio) return;
  if (!speakers_started_) {
    speakers_started_ = true;
    speakers_start_ = clock;
    return;
  }
  if (clock < speakers_start_) return;
  const uint64_t due = (clock - speakers_start_) / NS_PER_FRAME;
  if (due <= heard_) return;
  uint64_t n = due - heard_;
  // Past a full FIFO and more, the speakers would hear only silence: what the page is handed
  // starts again at the frames that still count.
  constexpr uint64_t MOST = AudioFifo::CAPACITY_FRAMES + 1;
  if (n > MOST) {
    hand();
    machine.audio->drain(nullptr, static_cast<std::size_t>(n - MOST));
    heard_ += n - MOST;
    n = MOST;
  }
  if (held_.empty()) held_from_ = heard_;
  taken_.resize(static_cast<std::size_t>(n));
  machine.audio->drain(taken_.data(), taken_.size());
  heard_ += n;
  for (const AudioFrame& f : taken_) {
    held_.push_back(f.left);
    held_.push_back(f.right);
  }
  if (held_.size() / 2 >= HAND_FRAMES) hand();
}

Nanos WebPage::picture_due(Machine& machine) const {
  if (!machine.video || machine.video->generation() == shown_generation_) return NEVER;
  return presented_ ? last_present_ + PRESENT_INTERVAL_NS : 0;
}

bool WebPage::take_handed() {
  const bool h = handed_;
  handed_ = false;
  return h;
}

void WebPage::flush(Machine& machine) {
  hand();
  report(machine, 0, true);
}

void WebPage::hand() {
  if (held_.empty()) return;
  const double at_ms =
      static_cast<double>(speakers_start_) / 1e6 + static_cast<double>(held_from_) / 10.0;
  grovik_page_hand(held_.data(), static_cast<int>(held_.size() / 2), at_ms);
  held_.clear();
}

void WebPage::report(Machine& machine, Nanos real, bool force) {
  if (!machine.audio || (!force && real - last_report_ < REPORT_INTERVAL_NS)) return;
  last_report_ = real;
  const uint64_t gaps = machine.audio->gaps();
  if (gaps == reported_gaps_) return;
  reported_gaps_ = gaps;
  grovik_page_sound(static_cast<double>(gaps));
}

// Real time.

Nanos WebHost::now() {
  return page_now();
}

void WebHost::idle(Nanos ns) {
  // Waits add up until one is long enough to sleep; time spent working is not owed.
  const Nanos t = now();
  wake_at_ = std::max(wake_at_, t) + ns;
  if (wake_at_ - t < SLEEP_MIN_NS) return;
  emscripten_sleep(static_cast<unsigned>((wake_at_ - t) / NS_PER_MS));
  last_yield_ = now();
}

void WebHost::wait(Machine& machine) {
  const Nanos t = now();
  // Something happened since the last wait (input handed over, an interrupt served) that the
  // program may not have looked at yet: it looks before the page sleeps.
  const uint64_t served = machine.interrupts_served();
  if (page_.take_handed() || served != served_seen_) {
    served_seen_ = served;
    return;
  }
  Nanos until = std::min(t + LONGEST_WAIT_NS, machine.next_due());
  if (machine.audio && machine.audio->size() > 0) until = std::min(until, t + SPEAKER_STEP_NS);
  if (display_open_) until = std::min(until, page_.picture_due(machine));
  // Never less than the millisecond a poll that finds nothing is worth.
  until = std::max(until, t + NS_PER_MS);
  if (until - t < SLEEP_MIN_NS) {
    idle(NS_PER_MS);
    return;
  }
  grovik_page_sleep(static_cast<double>(until - t) / 1e6);
  last_yield_ = now();
  wake_at_ = last_yield_;
}

void WebHost::pump(Machine& machine) {
  const Nanos t = now();
  page_.speakers(machine, static_cast<Nanos>(std::max(0.0, grovik_page_speakers_ms()) * 1e6));
  page_.report(machine, t);
  page_.input(machine, true);
  if (display_open_) page_.present(machine, t, false);
  if (t - last_yield_ >= YIELD_INTERVAL_NS) {
    grovik_page_yield();
    last_yield_ = now();
  }
}

bool WebHost::open_display(std::string& /*reason*/) {
  display_open_ = true;
  grovik_page_display(1);
  return true;
}

void WebHost::close_display() {
  display_open_ = false;
  grovik_page_display(0);
}

void WebHost::detach(Machine& machine) {
  page_.flush(machine);
  Host::detach(machine);
}

// On the script's clock.

WebScriptedHost::WebScriptedHost(std::vector<ScriptAction> actions)
    : ScriptedHost(std::move(actions)) {}

void WebScriptedHost::idle(Nanos ns) {
  ScriptedHost::idle(ns);
  const Nanos t = page_now();
  if (t - last_yield_ >= YIELD_INTERVAL_NS) {
    grovik_page_yield();
    last_yield_ = page_now();
  }
}

void WebScriptedHost::speakers(Machine& machine) {
  page_.speakers(machine, now());
}

void WebScriptedHost::pump(Machine& machine) {
  ScriptedHost::pump(machine);
  const Nanos t = page_now();
  page_.report(machine, t);
  // The script is the input: what the page's keyboard and pointer do is not the program's.
  page_.input(machine, false);
  if (display_open()) page_.present(machine, t, false);
}

bool WebScriptedHost::open_display(std::string& reason) {
  grovik_page_display(1);
  return ScriptedHost::open_display(reason);
}

void WebScriptedHost::close_display() {
  ScriptedHost::close_display();
  grovik_page_display(0);
}

void WebScriptedHost::detach(Machine& machine) {
  page_.flush(machine);
  ScriptedHost::detach(machine);
}

std::unique_ptr<Host> make_web_host(std::string& error) {
  char* text = grovik_page_script();
  if (!text) return std::make_unique<WebHost>();
  const std::string script(text);
  std::free(text);
  std::vector<ScriptAction> actions;
  if (!parse_script(script, actions, error)) {
    error = "script " + error;
    return nullptr;
  }
  return std::make_unique<WebScriptedHost>(std::move(actions));
}

}  // namespace pc
