// The direct output path at the level of the ports: what the sound layer writes to the DMA
// controller, the interrupt controllers and the card, and what the card then plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dosmem.h"
#include "sbkit.h"
#include "sblast.h"
#include "sound_pc.h"

using soundtest::Access;
using soundtest::SoundPc;

namespace {

int callbacks = 0;
void count_callback() {
  ++callbacks;
}

// The layer as set-up leaves it, on a card of the given setting.
struct Direct : ::testing::Test {
  void start(pc::SbCardSetting s = {}) {
    pc = std::make_unique<SoundPc>(s, 10);  // a short lead: blocks take their playing time
    pc->spy_all();
    ct_io_addx = s.base;
    ct_int_num = s.irq;
    ct_dma_channel = s.dma;
    ct_voice_status = 0;
    sb_option = SB_DIGITAL;
    mixer_available = s.has_mixer() ? 1 : 0;
    digital_speaker_status = 0;
    callbacks = 0;
    sb_digital_post_trap(count_callback);
  }
  void TearDown() override {
    if (pc) {
      sb_close();  // plays out and puts the vector back
      sb_digital_post_trap(nullptr);
    }
    sb_option = 0;
  }
  // A block of `len` bytes at physical address `phys` with recognisable contents.
  uint8_t* block(uint32_t phys, std::size_t len, uint8_t seed) {
    uint8_t* p = pc_at(phys);
    for (std::size_t i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(seed + i * 3);
    return p;
  }
  std::vector<uint8_t> dsp_writes() const {
    return pc->spy.writes_to(static_cast<uint16_t>(ct_io_addx + 0xC));
  }
  // The DSP's 14h commands: the count of each transfer.
  std::vector<int> transfers() const {
    std::vector<int> t;
    const auto w = dsp_writes();
    for (std::size_t i = 0; i + 2 < w.size(); ++i)
      if (w[i] == 0x14) {
        t.push_back(w[i + 1] | w[i + 2] << 8);
        i += 2;
      }
    return t;
  }
  std::unique_ptr<SoundPc> pc;
};

TEST_F(Direct, TimeConstantsForMonoAndStereoAtTenKilohertz) {
  start();
  uint8_t* b = block(0x40000, 100, 1);
  ASSERT_EQ(sb_digital_direct_output(b, 100, 10000, 0), 1);
  auto w = dsp_writes();
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 3),
            (std::vector<uint8_t>{0xD1, 0x40, 156}));
  pc->run_ms(50);
  pc->spy.log.clear();
  ASSERT_EQ(sb_digital_direct_output(b, 100, 10000, 2), 1);
  w = dsp_writes();
  EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 2), (std::vector<uint8_t>{0x40, 206}));
  EXPECT_EQ(pc->card->time_constant(), 206);
}

TEST_F(Direct, ModeBytesAndPortsOfChannelsZeroOneAndThree) {
  // clang-format off
  struct Case { int ch; uint8_t mode; uint16_t addr, page, count; };
  const Case cases[] = {{0, 0x48, 0x00, 0x87, 0x01}, {1, 0x49, 0x02, 0x83, 0x03},
                        {3, 0x4B, 0x06, 0x82, 0x07}};
  // clang-format on
  for (const Case& c : cases) {
    pc::SbCardSetting s;
    s.dma = c.ch;
    start(s);
    uint8_t* b = block(0x31230, 300, 9);
    ASSERT_EQ(sb_digital_direct_output(b, 300, 10000, 0), 1);
    std::vector<Access> dma;
    for (const Access& a : pc->spy.log)
      if (a.write && (a.port < 0x10 || (a.port >= 0x80 && a.port < 0x90))) dma.push_back(a);
    // clang-format off
    const std::vector<Access> want = {
      {true, 0x0A, static_cast<uint8_t>(4 + c.ch)}, {true, 0x0C, 0}, {true, 0x0B, c.mode},
      {true, c.addr, 0x30}, {true, c.addr, 0x12}, {true, c.page, 0x03},
      {true, c.count, 0x2B}, {true, c.count, 0x01}, {true, 0x0A, static_cast<uint8_t>(c.ch)}};
    // clang-format on
    EXPECT_EQ(dma, want) << "channel " << c.ch;
    pc->run_ms(100);
    ASSERT_EQ(pc->out.frames.size(), 300u);
    EXPECT_EQ(pc->out.frames[299].left, b[299]);
    EXPECT_EQ(callbacks, 1);
    TearDown();
  }
}

TEST_F(Direct, InterruptTenUsesVector72hAndEndsWithEoiToA0hThen20h) {
  pc::SbCardSetting s;
  s.irq = 10;
  start(s);
  pc->machine.ports.out(0xA1, 0xFF);  // every line of the second controller masked
  const isr_t before = getvect(0x72);
  uint8_t* b = block(0x40000, 50, 1);
  ASSERT_EQ(sb_digital_direct_output(b, 50, 10000, 0), 1);
  EXPECT_NE(getvect(0x72), before);
  EXPECT_EQ(pc->machine.ports.in(0xA1), 0xFB);
  pc->spy.log.clear();
  pc->run_ms(20);
  EXPECT_EQ(callbacks, 1);
  std::vector<Access> eoi;
  for (const Access& a : pc->spy.log)
    if (a.write && (a.port == 0x20 || a.port == 0xA0)) eoi.push_back(a);
  EXPECT_EQ(eoi, (std::vector<Access>{{true, 0xA0, 0x20}, {true, 0x20, 0x20}}));
  // At the close the vector and the line's mask are back as they were, though output ran dry.
  sb_close();
  EXPECT_EQ(getvect(0x72), before);
  EXPECT_EQ(pc->machine.ports.in(0xA1), 0xFF);
}

TEST_F(Direct, StereoBlockHasALeadInWithMixerBitOneAndPlaysWhole) {
  start();
  std::vector<int> callbacks_at;
  uint8_t* st = block(0x40000, 8, 10);
  uint8_t* mono = block(0x41000, 4, 100);
  ASSERT_EQ(sb_digital_direct_output(st, 8, 10000, 2), 1);
  EXPECT_EQ(pc->card->mixer_register(0x0E) & 2, 2);
  ASSERT_EQ(sb_digital_direct_output(mono, 4, 10000, 0), 1);
  pc->run_ms(30);
  // Lead-in of one byte, the stereo block whole, then the mono block without a lead-in.
  EXPECT_EQ(transfers(), (std::vector<int>{0, 7, 3}));
  EXPECT_EQ(pc->card->mixer_register(0x0E) & 2, 0);
  EXPECT_EQ(callbacks, 3);
  ASSERT_EQ(pc->out.frames.size(), 4u + 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pc->out.frames[i].right, st[2 * i]) << i;  // a frame's first byte: right
    EXPECT_EQ(pc->out.frames[i].left, st[2 * i + 1]) << i;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pc->out.frames[4 + i].left, mono[i]);
}

TEST_F(Direct, WithoutMixerStereoIsPlayedAsMono) {
  pc::SbCardSetting s;
  s.type = 3;
  start(s);
  uint8_t* b = block(0x40000, 10, 1);
  ASSERT_EQ(sb_digital_direct_output(b, 10, 10000, 2), 1);
  pc->run_ms(10);
  EXPECT_EQ(transfers(), (std::vector<int>{9}));
  const auto w = dsp_writes();
  EXPECT_EQ(w[2], 156);
  EXPECT_EQ(pc->out.frames.size(), 10u);
}

TEST_F(Direct, SecondWaitingBlockIsRefusedAndTheFirstKept) {
  start();
  uint8_t* a = block(0x40000, 20, 1);
  uint8_t* b = block(0x41000, 20, 50);
  uint8_t* c = block(0x42000, 20, 150);
  EXPECT_EQ(sb_digital_direct_output(a, 20, 10000, 0), 1);
  EXPECT_EQ(sb_digital_direct_output(b, 20, 10000, 0), 1);
  EXPECT_EQ(sb_digital_direct_output(c, 20, 10000, 0), 0);
  pc->run_ms(20);
  ASSERT_EQ(pc->out.frames.size(), 40u);
  EXPECT_EQ(pc->out.frames[19].left, a[19]);
  EXPECT_EQ(pc->out.frames[20].left, b[0]);
  EXPECT_EQ(pc->out.frames[39].left, b[19]);
  EXPECT_EQ(sb_digital_active(), 0);
}

TEST_F(Direct, RunsDryThenRestartsAtOnce) {
  start();
  uint8_t* a = block(0x40000, 30, 1);
  ASSERT_EQ(sb_digital_direct_output(a, 30, 10000, 0), 1);
  EXPECT_EQ(sb_digital_active(), 1);
  pc->run_ms(10);
  EXPECT_EQ(sb_digital_active(), 0);
  EXPECT_EQ(callbacks, 1);  // the callback runs also when output stops
  pc->spy.log.clear();
  ASSERT_EQ(sb_digital_direct_output(a, 30, 10000, 0), 1);
  EXPECT_EQ(sb_digital_active(), 1);
  // Started, not queued, with the speaker already on: no D1h this time.
  EXPECT_EQ(transfers(), (std::vector<int>{29}));
  EXPECT_EQ(dsp_writes()[0], 0x40);
  pc->run_ms(10);
  EXPECT_EQ(pc->out.frames.size(), 60u);
}

TEST_F(Direct, BlockAcrossAPageBoundaryPlaysAsTwoTransfers) {
  // clang-format off
  struct Case { uint32_t start; uint32_t len; std::vector<int> counts; };
  const Case cases[] = {
    {0x2FF00, 0x300, {0xFF, 0x1FF}},
    {0x2FFF0, 0x11, {0x0F, 0x00}},   // the last byte is the next page's first
    {0x2FFFF, 0x10, {0x00, 0x0E}},   // the first byte is the page's last
    {0x2F000, 0x1000, {0xFFF}},      // ends right at the boundary: one transfer
  };
  // clang-format on
  for (const Case& c : cases) {
    start();
    uint8_t* b = block(c.start, c.len, 7);
    ASSERT_EQ(sb_digital_direct_output(b, c.len, 10000, 0), 1);
    pc->run_ms(500);
    EXPECT_EQ(transfers(), c.counts) << std::hex << c.start;
    EXPECT_EQ(callbacks, static_cast<int>(c.counts.size()));
    ASSERT_EQ(pc->out.frames.size(), c.len);
    for (uint32_t i = 0; i < c.len; ++i) ASSERT_EQ(pc->out.frames[i].left, b[i]) << i;
    TearDown();
  }
}

TEST_F(Direct, RefusesWhatCannotBePlayed) {
  start();
  uint8_t outside[4] = {1, 2, 3, 4};
  uint8_t* b = block(0x40000, 4, 1);
  EXPECT_EQ(sb_digital_direct_output(outside, 4, 10000, 0), 0);
  EXPECT_EQ(sb_digital_direct_output(b, 1, 10000, 0), 0);
  EXPECT_EQ(sb_digital_direct_output(b, 4, 0, 0), 0);
  EXPECT_EQ(sb_digital_direct_output(b, 4, 32768, 2), 0);
  EXPECT_EQ(sb_digital_active(), 0);
  sb_option = 0;
  EXPECT_EQ(sb_digital_direct_output(b, 4, 10000, 0), 0);
  EXPECT_TRUE(pc->spy.log.empty());
}

int sink_calls = 0;
int sink_output(uint8_t*, uint32_t len, uint16_t, uint8_t) {
  sink_calls += static_cast<int>(len);
  return 1;
}
int sink_active() {
  return 7;
}

TEST_F(Direct, SinkTakesTheOutputInPlaceOfTheCard) {
  start();
  const SB_DIGITAL_SINK sink{sink_output, sink_active};
  sb_digital_sink(&sink);
  uint8_t* b = block(0x40000, 4, 1);
  EXPECT_EQ(sb_digital_direct_output(b, 4, 10000, 0), 1);
  EXPECT_EQ(sb_digital_active(), 7);
  EXPECT_EQ(sink_calls, 4);
  EXPECT_TRUE(pc->spy.log.empty());
  sb_digital_sink(nullptr);
  EXPECT_EQ(sb_digital_active(), 0);
}

}  // namespace
