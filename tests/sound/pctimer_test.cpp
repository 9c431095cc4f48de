/*
 * Checks the timer layer by what reaches the interrupt controller and the timer chip, and by who
 * receives the ticks. Each test builds a TimerPc, whose spy logs port traffic and whose INT 21h
 * handler keeps the calls that set the clock. Tests set a user function or a rate, or restore at
 * once, let machine time pass with run_ms, then compare the log, the divisor, the BIOS tick count
 * and the user's calls.
 */
#include "pctimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "bios.h"
#include "dos.h"
#include "sound_pc.h"
#include "standard_pc.h"

namespace {

struct TimerPc {
  TimerPc() : pc(nullptr, options()) {
    // DOS's set-time and set-date calls, as the restore makes them.
    pc.machine.services[0x21] = [this](REGS& r) {
      // AH 2Dh sets the time and 2Bh the date; other calls get the same AL = 0 answer but are not
      // kept.
      if (r.h.ah == 0x2D || r.h.ah == 0x2B) dos_calls.push_back(r);
      r.h.al = 0;
    };
    spy.watch(pc.machine.ports, 0x20, &pc.pic);
    spy.watch(pc.machine.ports, 0x40, pc.pit.get());
    spy.watch(pc.machine.ports, 0x43, pc.pit.get());
  }
  // The body runs before the members are destroyed, so the ports and the INT 21h handler are still
  // there for the restore.
  ~TimerPc() { pcclk_restore(); }
  static pc::PcOptions options() {
    pc::PcOptions o;
    o.install_card = false;
    pc::CivilTime t;
    t.year = 2031;
    t.month = 7;
    t.day = 9;
    t.hour = 13;
    t.minute = 45;
    t.second = 27;
    const pc::LocalCentis at = pc::from_civil(t);
    // The wall clock stands still, so the time handed to DOS can be compared to the second.
    o.wall_clock = [at] { return at; };
    return o;
  }
  void run_ms(unsigned ms) { pc.machine.idle(pc::Nanos{ms} * pc::NS_PER_MS); }
  pc::Pc pc;
  soundtest::PortSpy spy;
  std::vector<REGS> dos_calls;
};

// The callback is a plain function, so its count is global; each test that reads it sets it to 0
// first.
int user_calls = 0;
void count_user(int*) {
  ++user_calls;
}

TEST(PcTimer, RatesLoadTheirDivisors) {
  TimerPc t;
  // The timer's 1.193 MHz divided by 100 is 11931 rounded down, or 2E9Bh; the low byte 9Bh goes
  // out before 2Eh.
  pcclk_set_rate(100);
  EXPECT_EQ(t.pc.pit->divisor(0), 11931u);
  EXPECT_EQ(t.spy.writes_to(0x43), (std::vector<uint8_t>{0x36}));
  EXPECT_EQ(t.spy.writes_to(0x40), (std::vector<uint8_t>{0x9B, 0x2E}));
  // 18 Hz would need a divisor of about 66,288, more than 16 bits hold, so it stops at FFFFh.
  pcclk_set_rate(18);
  EXPECT_EQ(t.pc.pit->divisor(0), 0xFFFFu);
  t.spy.log.clear();
  pcclk_set_rate(0);  // the same divisor again: nothing is written
  EXPECT_TRUE(t.spy.log.empty());
}

TEST(PcTimer, BiosKeepsItsRateWhileTheUserFunctionTakesTheOtherTicks) {
  TimerPc t;
  user_calls = 0;
  pcclk_user_function(count_user);
  pcclk_set_rate(100);
  const uint32_t before = pc::bios_ticks();
  t.run_ms(10'000);
  const uint32_t bios = pc::bios_ticks() - before;
  // 1000 ticks at 100 Hz; one in every 65536 / 11931 (about 5.5) goes to the BIOS.
  EXPECT_NEAR(bios, 182, 2);
  EXPECT_NEAR(user_calls + bios, 1000, 2);
}

TEST(PcTimer, SettingTheRateInForceKeepsTheTickCount) {
  TimerPc t;
  user_calls = 0;
  pcclk_user_function(count_user);
  pcclk_set_rate(100);
  uint32_t bios = pc::bios_ticks();
  t.run_ms(10);  // the first tick after a change goes to the BIOS
  EXPECT_EQ(pc::bios_ticks(), bios + 1);
  pcclk_set_rate(100);
  bios = pc::bios_ticks();
  t.run_ms(10);  // had the count been reset, this one would go to the BIOS too
  EXPECT_EQ(pc::bios_ticks(), bios);
  EXPECT_EQ(user_calls, 1);
}

void early_eoi(int* eoi_done) {
  ++user_calls;
  pcclk_eoi(eoi_done);
}

TEST(PcTimer, OneEndOfInterruptPerTickEvenWhenTheUserSendsItEarly) {
  TimerPc t;
  user_calls = 0;
  pcclk_user_function(early_eoi);
  pcclk_set_rate(1000);
  t.run_ms(11);  // the BIOS tick, then ten user ticks
  t.spy.log.clear();
  const int calls = user_calls;
  t.run_ms(3);
  // At 1000 Hz the BIOS is due once in about 55 ticks (65536 / 1193), so these three are all the
  // user's. A second end of interrupt for each would make six writes.
  EXPECT_EQ(user_calls - calls, 3);
  EXPECT_EQ(t.spy.writes_to(0x20), (std::vector<uint8_t>{0x20, 0x20, 0x20}));
}

TEST(PcTimer, RestoreWithoutARateReprogramsTheTimerAndSetsTheDosClock) {
  TimerPc t;
  const isr_t bios_timer = getvect(8);
  pcclk_restore();
  EXPECT_EQ(t.spy.writes_to(0x43), (std::vector<uint8_t>{0x36}));
  EXPECT_EQ(t.spy.writes_to(0x40), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(t.pc.pit->divisor(0), 0xFFFFu);
  EXPECT_EQ(getvect(8), bios_timer);
  ASSERT_EQ(t.dos_calls.size(), 2u);
  EXPECT_EQ(t.dos_calls[0].h.ah, 0x2D);  // time first, hundredths 0
  EXPECT_EQ(t.dos_calls[0].h.ch, 13);
  EXPECT_EQ(t.dos_calls[0].h.cl, 45);
  EXPECT_EQ(t.dos_calls[0].h.dh, 27);
  EXPECT_EQ(t.dos_calls[0].h.dl, 0);
  EXPECT_EQ(t.dos_calls[1].h.ah, 0x2B);
  EXPECT_EQ(t.dos_calls[1].x.cx, 2031);
  EXPECT_EQ(t.dos_calls[1].h.dh, 7);
  EXPECT_EQ(t.dos_calls[1].h.dl, 9);
}

TEST(PcTimer, RestorePutsTheTimerVectorBack) {
  TimerPc t;
  const isr_t bios_timer = getvect(8);
  pcclk_user_function(count_user);
  EXPECT_NE(getvect(8), bios_timer);
  pcclk_restore();
  EXPECT_EQ(getvect(8), bios_timer);
}

}  // namespace
