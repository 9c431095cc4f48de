/*
 * Plays a program without a sound card: render_run calls post_trap in a plain loop, and each mixed
 * buffer goes to take_block instead of the hardware. take_block passes it to the caller's sink,
 * while PASS_COUNT stands ahead of the caller's listener and lets the run end by clearing `loop`.
 * The sink, its failure flag and the kernel's tables are shared state, so renders must run one at
 * a time.
 */
#include "render.h"

#include "grvkern.h"
#include "mixslice.h"
#include "sblast.h"

namespace {

RENDER_SINK* sink_now = nullptr;
bool sink_failed = false;

// Returns 1 even after a failure, so that output_next_segment moves the ring on. Buffers already
// mixed when the sink fails still arrive here, and sink_failed keeps them from it.
int take_block(uint8_t* sample, uint32_t len, uint16_t, uint8_t) {
  if (!sink_failed && sink_now != nullptr && !sink_now->take(sample, len)) {
    sink_failed = true;
    dsq_command(DSQ_INACTIVE, 0);
  }
  return 1;
}

// With nothing reported as playing, post_trap hands over the slices it has just mixed within the
// same call.
int sink_active() {
  return 0;
}

const SB_DIGITAL_SINK render_sink{take_block, sink_active};

// The passes of a render, counted from the player's stream: the loop flag goes off as the last
// one begins, so the run ends with it.
class PASS_COUNT final : public DSQ_LISTENER {
 public:
  PASS_COUNT(int loops, DSQ_LISTENER* next) : loops_(loops), next_(next) {}
  void dsq_event(const DSQ_EVENT& e) override {
    if (e.kind == DSQ_EV_PASS) {
      passes_ = e.pass + 1;
      // With loops_ at 3 the events carry pass 0, 1 and 2, and the third clears `loop`. The event
      // precedes advance_pattern in play_slice, so even a pass of one slice ends the run.
      if (passes_ >= loops_) {
        loop = 0;
      }
      if (passes_ > loops_) {
        overrun_ = true;  // a guard, never reached
        dsq_command(DSQ_INACTIVE, 0);
        return;
      }
    } else if (e.kind == DSQ_EV_END) {
      ended_ = true;
    }
    if (next_ != nullptr) {
      next_->dsq_event(e);
    }
  }
  int passes() const { return passes_; }
  bool ended() const { return ended_; }
  bool overrun() const { return overrun_; }

 private:
  int loops_;
  DSQ_LISTENER* next_;
  int passes_ = 0;
  bool ended_ = false;
  bool overrun_ = false;
};

class BYTES_SINK final : public RENDER_SINK {
 public:
  explicit BYTES_SINK(std::vector<uint8_t>& out) : out_(out) {}
  bool take(const uint8_t* bytes, uint32_t len) override {
    out_.insert(out_.end(), bytes, bytes + len);
    return true;
  }

 private:
  std::vector<uint8_t>& out_;
};

// Stops the run when its second pass begins, or sees it end.
class PASS_MEASURE final : public DSQ_LISTENER {
 public:
  void dsq_event(const DSQ_EVENT& e) override {
    if (e.kind == DSQ_EV_PASS && e.pass == 1) {
      per_pass = e.frame;
      dsq_command(DSQ_INACTIVE, 0);
    } else if (e.kind == DSQ_EV_END) {
      total = e.frame;
    }
  }
  uint64_t per_pass = 0;
  uint64_t total = 0;
};

// The voices left sounding, on to their ends.
bool ring_out(RENDER_SINK* sink) {
  // The extra byte takes the 0 that convert writes behind the last sample.
  static uint8_t buf[2 * MAX_SLICE_FRAMES + 1];
  for (;;) {
    // A lone voice with 8000 samples left gives 3500, 3500 and 1000 frames, then 0.
    const uint16_t frames = mix_ringout(buf, MAX_SLICE_FRAMES);
    if (frames == 0) {
      return true;
    }
    const uint32_t len = cfg.stereo ? 2u * frames : frames;
    if (sink != nullptr && !sink->take(buf, len)) {
      return false;
    }
  }
}

}  // namespace

int render_run(const RENDER_REQUEST& req, RENDER_SINK* sink, DSQ_LISTENER* listener,
               const char** err) {
  if (req.pattern < -1 || req.pattern >= MAX_PATTERNS) {
    *err = "no such pattern (0 to 39)";
    return 0;
  }
  if (req.loops < 1 || req.loops > RENDER_MAX_LOOPS) {
    *err = "loops must be 1 to 1000";
    return 0;
  }
  stereo_available = 1;  // the sink takes stereo frames
  if (req.stereo) {
    cfg.stereo = 1;
  }
  loop = req.loops > 1 ? 1 : 0;
  if (req.pattern >= 0) {
    forced_pattern = static_cast<int16_t>(req.pattern);
  }

  PASS_COUNT count(req.loops, listener);
  sink_now = sink;
  sink_failed = false;
  sb_digital_sink(&render_sink);
  dsq_listen(&count);
  dsq_command(req.pattern >= 0 ? DSQ_FORCED_PATTERN : DSQ_ACTIVE, 0);
  while (dsq_state != DSQ_INACTIVE) {
    post_trap();
  }
  // `count` is local, so the player must let go of it before this function returns.
  dsq_listen(nullptr);
  bool failed = sink_failed;
  // A run stopped by the listener has no END event and gets no ring-out.
  if (!failed && count.ended() && req.tail) {
    failed = !ring_out(sink);
  }
  dsq_command(DSQ_INACTIVE, 0);
  sb_digital_sink(nullptr);
  sink_now = nullptr;
  // A run's first slice opens with a pass event, so zero passes mean no slice was played.
  if (count.passes() == 0) {
    *err = "the song is empty";
    return 0;
  }
  if (failed) {
    *err = "the output failed";
    return 0;
  }
  if (count.overrun()) {
    *err = "the program did not end";
    return 0;
  }
  return 1;
}

int render_program(const RENDER_REQUEST& req, std::vector<uint8_t>& out, const char** err) {
  BYTES_SINK sink(out);
  return render_run(req, &sink, nullptr, err);
}

uint64_t render_frames(const RENDER_REQUEST& req, const char** err) {
  RENDER_REQUEST first = req;
  first.tail = false;
  PASS_MEASURE measure;
  if (!render_run(first, nullptr, &measure, err)) {
    return 0;
  }
  // At tempo 120 and 48 slices a pattern, a slice has 600000 / (12 * 120) = 416 frames and a pass
  // 19968; three loops give 59904. A single pass never sets per_pass, so its END frame is used.
  if (measure.per_pass > 0) {
    return measure.per_pass * static_cast<uint64_t>(req.loops);
  }
  return measure.total;
}
