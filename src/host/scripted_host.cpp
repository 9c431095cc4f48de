/*
 * Plays a timed list of actions into the machine. Each pump drains the audio up to the clock, then
 * runs the actions now due in list order, so the list must be sorted by time. The clock stands
 * still here; idle() advances it between pumps.
 */
#include "scripted_host.h"

#include <cstdio>

#include "audio_fifo.h"
#include "png_image.h"

namespace pc {

ScriptedHost::ScriptedHost(std::vector<ScriptAction> actions) : actions_(std::move(actions)) {}

bool ScriptedHost::open_display(std::string& /*reason*/) {
  display_open_ = true;
  return true;
}

void ScriptedHost::speakers(Machine& machine) {
  if (machine.audio) machine.audio->drain_until(clock_);
}

void ScriptedHost::pump(Machine& machine) {
  // After an idle from 10 to 45 ms, actions at 20 and 40 both run in this one pump.
  speakers(machine);
  while (next_ < actions_.size() && actions_[next_].at <= clock_) run(machine, actions_[next_++]);
  // Reached on a later pump, once an input sink exists; clearing the flag first delivers the close
  // once.
  if (close_pending_ && machine.input) {
    close_pending_ = false;
    machine.input->window_closed();
  }
}

void ScriptedHost::run(Machine& machine, const ScriptAction& a) {
  // Without a sink, keys and mouse actions are lost, as next_ has already passed them; only a
  // close is kept.
  InputSink* in = machine.input;
  switch (a.kind) {
    case ScriptAction::Kind::Key:
      if (in) in->key(a.key);
      break;
    case ScriptAction::Kind::Move:
      if (in) in->mouse_motion(a.x, a.y);
      break;
    case ScriptAction::Kind::Press:
    case ScriptAction::Kind::Release:
      if (in) in->mouse_button(a.button, a.kind == ScriptAction::Kind::Press);
      break;
    case ScriptAction::Kind::Shot: {
      // Before graphics start the screen is black.
      std::vector<uint32_t> rgb(std::size_t{VideoSource::WIDTH} * VideoSource::HEIGHT, 0);
      if (machine.video) machine.video->compose(rgb.data());
      if (!write_png_rgb(a.file, rgb.data(), VideoSource::WIDTH, VideoSource::HEIGHT)) {
        ++failed_shots_;
        std::fprintf(stderr, "GROVIK_SCRIPT line %d: cannot write %s\n", a.line, a.file.c_str());
      }
      break;
    }
    case ScriptAction::Kind::Close:
      if (in)
        in->window_closed();
      else
        close_pending_ = true;
      break;
  }
}

}  // namespace pc
