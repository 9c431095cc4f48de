// The kernel on the whole PC in one process: runs one after the other on the same card, heard
// as the offline rendering of the same choices.
#include <gtest/gtest.h>

#include <vector>

#include "dosmem.h"
#include "e2e_run.h"
#include "grvkern.h"
#include "render.h"
#include "sblast.h"
#include "standard_pc.h"

namespace e2e {
namespace {

constexpr int STYLE_PATTERN = 5;  // of the default program

class OneProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::PcOptions o;
    o.environment = std::vector<std::string>{};  // the DOS defaults: the card as installed
    o.start_dir = dir.path().string();
    pc_ = std::make_unique<pc::Pc>(nullptr, o);
    ASSERT_EQ(dsq_setup(), 1) << dsq_errmsg();
    ASSERT_EQ(dsq_load_canned(DEFAULT_GRV), 1);
    dsq_default_cfg();
    heard();  // what the set-up's own tests played
  }
  void TearDown() override {
    dsq_close();
    pc_.reset();
  }

  // Frames the card has played since the last look, taken as the speakers would.
  std::vector<Frame> heard() {
    std::vector<pc::AudioFrame> got(pc_->fifo.size());
    pc_->fifo.drain(got.data(), got.size());
    std::vector<Frame> f;
    f.reserve(got.size());
    for (const pc::AudioFrame& a : got) {
      f.push_back({a.left, a.right});
    }
    return f;
  }

  // One pass of the pattern, to its end and the card's.
  std::vector<Frame> play_pattern(int p, bool stereo) {
    cfg.stereo = stereo ? 1 : 0;
    loop = 0;
    forced_pattern = static_cast<int16_t>(p);
    dsq_command(DSQ_FORCED_PATTERN, 0);
    std::vector<Frame> f;
    for (int ms = 0; (dsq_state != DSQ_INACTIVE || sb_digital_active()) && ms < 60000; ++ms) {
      pc_->machine.idle(pc::NS_PER_MS);
      const std::vector<Frame> more = heard();
      f.insert(f.end(), more.begin(), more.end());
    }
    return f;
  }

  // The same pass rendered offline, as the speakers get it: a mono byte on both channels, a
  // stereo frame's first byte on the right.
  std::vector<Frame> rendered(int p, bool stereo) {
    RENDER_REQUEST req;
    req.pattern = p;
    req.stereo = stereo;
    std::vector<uint8_t> bytes;
    const char* why = nullptr;
    EXPECT_EQ(render_program(req, bytes, &why), 1) << why;
    std::vector<Frame> f;
    if (stereo) {
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        f.push_back({bytes[i + 1], bytes[i]});
      }
    } else {
      for (uint8_t b : bytes) {
        f.push_back({b, b});
      }
    }
    return f;
  }

  RunDir dir;
  std::unique_ptr<pc::Pc> pc_;
};

TEST_F(OneProcess, StereoRunsOneAfterTheOtherKeepTheirChannels) {
  const std::vector<Frame> want = rendered(STYLE_PATTERN, true);
  ASSERT_GT(want.size(), 10000u);
  // Every slice played from the second buffer meets a 64 KB page: the split is heard too.
  const uint32_t second = pc_physical(outvoc_area()[1]);
  constexpr uint32_t slice_bytes = 2 * 1500;  // stereo at tempo 100, four slices a beat
  EXPECT_GT((second & 0xFFFF) + slice_bytes, 0x10000u);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const std::vector<Frame> got = play_pattern(STYLE_PATTERN, true);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

TEST_F(OneProcess, MonoAndStereoRunsTakeTurns) {
  const std::vector<Frame> mono = rendered(STYLE_PATTERN, false);
  const std::vector<Frame> stereo = rendered(STYLE_PATTERN, true);
  for (bool s : {false, true, false, true, true}) {
    SCOPED_TRACE(s ? "stereo" : "mono");
    const std::vector<Frame> got = play_pattern(STYLE_PATTERN, s);
    EXPECT_TRUE(got == (s ? stereo : mono));
  }
}

}  // namespace
}  // namespace e2e
