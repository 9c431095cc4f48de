/*
 * Runs the emulated timer on simulated time and checks what a program would notice: tick counts,
 * latched reads, the speaker's state and its samples. Delay and idle move the clock on, and the
 * handler count_tick adds an entry to the shared seen list for each tick. Rates come from the
 * timer's input clock, 1193182 Hz, divided by a channel's divisor.
 */
#include <gtest/gtest.h>

#include "bios.h"
#include "dos.h"
#include "pc_fixture.h"

using pc_test::seen;

namespace {

struct PitTest : ::testing::Test {
  PitTest() { seen().clear(); }
  pc::Pc pc{nullptr, pc_test::quiet_options()};
};

void count_tick() {
  seen().push_back(0);
  // Without this end of interrupt IRQ 0 stays in service and no second tick is delivered.
  outportb(0x20, 0x20);
}

// The control word selects channel 0, low byte then high byte, mode 3, so the order of the two
// writes matters: 11931 is 2E9Bh and goes out as 9Bh, then 2Eh.
void load_divisor(uint16_t divisor) {
  outportb(0x43, 0x36);
  outportb(0x40, static_cast<uint8_t>(divisor));
  outportb(0x40, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

TEST_F(PitTest, TheBiosTickRunsAt18Point2PerSecond) {
  delay(10'000);
  EXPECT_EQ(pc::bios_ticks(), 182u);
  REGS r{};
  r.h.ah = 0;
  int86(0x1A, &r, &r);
  EXPECT_EQ((uint32_t{r.x.cx} << 16) | r.x.dx, 182u);
}

TEST_F(PitTest, ChannelZeroDivisorSetsTheInterruptRate) {
  struct Case {
    uint16_t divisor;
    std::size_t ticks_in_2s;
  };
  // 1193182 / 11931 is just over 100 Hz, hence 200 ticks in two seconds; FFFFh gives 18.2 Hz and
  // 36 whole ticks.
  for (const Case c : {Case{11931, 200}, Case{0xFFFF, 36}, Case{1193, 2000}}) {
    seen().clear();
    setvect(0x08, count_tick);
    load_divisor(c.divisor);
    EXPECT_EQ(pc.pit->divisor(0), c.divisor);
    delay(2000);
    EXPECT_EQ(seen().size(), c.ticks_in_2s) << c.divisor;
  }
}

TEST_F(PitTest, ALatchedCountReadsLowThenHigh) {
  outportb(0x43, 0x34);  // channel 0, low/high, mode 2
  outportb(0x40, 0xE8);
  outportb(0x40, 0x03);      // 1000
  pc.machine.idle(500'000);  // 596 input counts
  outportb(0x43, 0x00);      // latch channel 0
  pc.machine.idle(100'000);  // the latch holds while time goes on
  const int low = inportb(0x40);
  const int high = inportb(0x40);
  EXPECT_EQ(low | high << 8, 1000 - 596);
}

TEST_F(PitTest, SoundAndNosoundDriveChannelTwoAndPort61) {
  sound(1000);
  EXPECT_EQ(pc.pit->mode(2), 3);
  EXPECT_EQ(pc.pit->divisor(2), 1193u);
  EXPECT_EQ(inportb(0x61) & 3, 3);
  EXPECT_EQ(pc.pit->speaker_hz(), 1000u);
  nosound();
  EXPECT_EQ(inportb(0x61) & 3, 0);
  EXPECT_EQ(pc.pit->speaker_hz(), 0u);
  // Gate without the speaker bit: silent.
  sound(500);
  outportb(0x61, inportb(0x61) & ~0x02);
  EXPECT_EQ(pc.pit->speaker_hz(), 0u);
}

TEST_F(PitTest, SoundOfNoneOrTooLowAFrequencyStaysInRange) {
  sound(0);
  EXPECT_EQ(pc.pit->speaker_hz(), 0u);
  // 1193182 / 5 is 238636, more than the 16-bit counter can hold, so the divisor stops at 65536.
  sound(5);
  EXPECT_EQ(pc.pit->divisor(2), 65536u);  // the lowest pitch the timer has
  EXPECT_EQ(pc.pit->speaker_hz(), 18u);
}

TEST_F(PitTest, TheSpeakerToneReachesTheFifoAsASquareWave) {
  sound(1000);
  std::vector<pc::AudioFrame> out(20);
  pc.fifo.drain(out.data(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int expected = (i % 10) < 5 ? 0x80 + 48 : 0x80 - 48;
    EXPECT_EQ(out[i].left, expected) << i;
    EXPECT_EQ(out[i].right, expected) << i;
  }
  nosound();
  pc.fifo.drain(out.data(), 1);
  EXPECT_EQ(out[0].left, 0x80);
}

TEST_F(PitTest, TheNextDueMomentIsWhenIrqZeroIsRaised) {
  // A waiting host sleeps until then: a nanosecond before it nothing is raised, at it the tick.
  setvect(0x08, count_tick);
  // At divisor 7 a period is about 5866.7 ns, so the announced moment and the tick must round
  // alike.
  for (const uint16_t divisor : {uint16_t{11931}, uint16_t{0xFFFF}, uint16_t{1193}, uint16_t{7}}) {
    load_divisor(divisor);
    for (int period = 0; period < 3; ++period) {
      seen().clear();
      const pc::Nanos due = pc.pit->next_due(pc.machine.now());
      ASSERT_GT(due, pc.machine.now()) << divisor;
      pc.machine.idle(due - pc.machine.now() - 1);
      EXPECT_TRUE(seen().empty()) << divisor << " period " << period;
      pc.machine.idle(1);
      EXPECT_EQ(seen().size(), 1u) << divisor << " period " << period;
      EXPECT_GT(pc.machine.next_due(), pc.machine.now());
    }
  }
}
