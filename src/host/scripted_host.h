// The scripted host (GROVIK_SCRIPT=file): no window and no audio device. Its clock moves only
// while the program waits (each 1 ms idle step, and delay's own time), so a run is the same on
// every machine; the script's input arrives at its moments, the speakers take their frames by
// that clock, and after the last command the window counts as closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capturing_host.h"
#include "script.h"

namespace pc {

class ScriptedHost : public CapturingHost {
 public:
  explicit ScriptedHost(std::vector<ScriptAction> actions);

  Nanos now() override { return clock_; }
  void idle(Nanos ns) override { clock_ += ns; }
  void pump(Machine& machine) override;
  bool open_display(std::string& reason) override;
  void close_display() override { display_open_ = false; }

  bool display_open() const { return display_open_; }
  bool finished() const { return next_ >= actions_.size(); }
  // Shots that could not be written.
  int failed_shots() const { return failed_shots_; }

 protected:
  // The speakers take what the clock says has been heard, into silence; a host that plays them
  // somewhere takes them here instead.
  virtual void speakers(Machine& machine);

 private:
  void run(Machine& machine, const ScriptAction& a);

  std::vector<ScriptAction> actions_;
  std::size_t next_ = 0;
  Nanos clock_ = 0;
  bool display_open_ = false;
  bool close_pending_ = false;  // closed before anything could hear it
  int failed_shots_ = 0;
};

}  // namespace pc
