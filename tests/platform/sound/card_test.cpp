/*
 * Drives the emulated Sound Blaster through its I/O ports, as a DOS program would, and checks the
 * frames and interrupts that come out. Commands go to the DSP at base + Ch and answers are read at
 * base + Ah. For playback, play loads the sample bytes into memory, programs the DMA controller
 * and then starts the card. Nothing sounds until run_ms lets the PC's clock advance. The last test
 * covers the text form of the card's settings.
 */
#include <gtest/gtest.h>

#include <string>

#include "dosmem.h"
#include "sound_pc.h"

using soundtest::SoundPc;

namespace {

// Bit 7 of the port at base + Eh says that a byte is waiting. The check is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
uint8_t dsp_read(SoundPc& pc, uint16_t base) {
  EXPECT_TRUE(pc.machine.ports.in(base + 0xE) & 0x80) << "DSP has nothing to read";
  return pc.machine.ports.in(base + 0xA);
}

// A reset is a 1 followed by a 0 on this port. The DSP then has AAh ready to be read.
void dsp_reset(SoundPc& pc, uint16_t base) {
  pc.machine.ports.out(base + 6, 1);
  pc.machine.ports.out(base + 6, 0);
}

TEST(SoundBlaster, AnswersResetIdentificationAndVersionByCardType) {
  // clang-format off
  struct Case { int type; uint8_t major, minor; bool mixer; };
  const Case cases[] = {{1, 1, 5, false}, {2, 3, 0, true}, {3, 2, 1, false}, {4, 3, 2, true}};
  // clang-format on
  for (const Case& c : cases) {
    pc::SbCardSetting s;
    s.base = 0x240;
    s.type = c.type;
    SoundPc pc(s);
    dsp_reset(pc, 0x240);
    EXPECT_EQ(dsp_read(pc, 0x240), 0xAA);
    pc.machine.ports.out(0x24C, 0xE0);
    pc.machine.ports.out(0x24C, 0x3C);
    // Command E0h answers with the complement of the byte sent after it: 3Ch becomes C3h.
    EXPECT_EQ(dsp_read(pc, 0x240), 0xC3);
    pc.machine.ports.out(0x24C, 0xE1);
    // Command E1h queues two bytes, the major version first, so the order of these reads matters.
    EXPECT_EQ(dsp_read(pc, 0x240), c.major) << "T" << c.type;
    EXPECT_EQ(dsp_read(pc, 0x240), c.minor);
    // Without a mixer its ports are open and read FFh whatever was written.
    pc.machine.ports.out(0x244, 0x0E);
    pc.machine.ports.out(0x245, 0x22);
    pc.machine.ports.out(0x244, 0x0E);
    EXPECT_EQ(pc.machine.ports.in(0x245), c.mixer ? 0x22 : 0xFF);
    // Nothing answers at the default port.
    EXPECT_EQ(pc.machine.ports.in(0x22A), 0xFF);
  }
}

TEST(SoundBlaster, ForcedInterruptAndStatusAcknowledge) {
  pc::SbCardSetting s;
  s.irq = 7;
  SoundPc pc(s);
  pc.machine.ports.out(0x22C, 0xF2);
  EXPECT_TRUE(pc.pic.requested(7));
  EXPECT_TRUE(pc.card->irq_pending());
  // Reading the status port acknowledges the interrupt on the card. The value read does not
  // matter.
  pc.machine.ports.in(0x22E);
  EXPECT_FALSE(pc.card->irq_pending());
}

// Plays `bytes` from conventional memory through DMA channel 1 at the time constant `tc`.
void play(SoundPc& pc, const std::vector<uint8_t>& bytes, uint8_t tc) {
  const uint32_t phys = 0x50000;
  std::copy(bytes.begin(), bytes.end(), pc_at(phys));
  // Both the DMA controller and the DSP take the length less one, so 1000 bytes are given as 999.
  // An empty vector would wrap round to FFFFh and must not be passed.
  const auto count = static_cast<uint16_t>(bytes.size() - 1);
  auto& p = pc.machine.ports;
  // The channel is masked while it is being programmed and opened again at the end. Clearing the
  // flip-flop next makes the following address byte count as the low one.
  p.out(0x0A, 5);
  p.out(0x0C, 0);
  p.out(0x0B, 0x49);
  p.out(0x02, 0x00);
  p.out(0x02, 0x00);
  // The page register holds the address bits above 16, so page 5 with address 0 is 50000h.
  p.out(0x83, 0x05);
  p.out(0x03, static_cast<uint8_t>(count));
  p.out(0x03, static_cast<uint8_t>(count >> 8));
  p.out(0x0A, 1);
  // The time constant is 256 less the microseconds per byte: 156 means 100 us, or 10,000 bytes a
  // second.
  p.out(0x22C, 0x40);
  p.out(0x22C, tc);
  // Command 14h starts an 8-bit transfer once its two length bytes have followed. The DMA channel
  // is ready by then.
  p.out(0x22C, 0x14);
  p.out(0x22C, static_cast<uint8_t>(count));
  p.out(0x22C, static_cast<uint8_t>(count >> 8));
}

TEST(SoundBlaster, PlaysAtTheDacRatePacedByTheLeadAndInterruptsAtTheEnd) {
  SoundPc pc;
  // Command D1h turns the speaker on. Without it the samples would come out as silence, as the
  // next test shows.
  pc.machine.ports.out(0x22C, 0xD1);
  std::vector<uint8_t> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  play(pc, bytes, 156);
  pc.run_ms(1);
  // The lead (400 frames) goes at once, then 10 frames every millisecond.
  EXPECT_EQ(pc.out.frames.size(), 400u);
  pc.run_ms(9);
  // 400 frames of lead and 9 ms at 10 frames each make 490.
  EXPECT_EQ(pc.out.frames.size(), 490u);
  EXPECT_FALSE(pc.pic.requested(5));
  // After the lead, 600 frames remain, which need 60 ms. With 70 ms run in all, the transfer is
  // over and has raised its interrupt.
  pc.run_ms(60);
  EXPECT_EQ(pc.out.frames.size(), 1000u);
  EXPECT_TRUE(pc.pic.requested(5));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(pc.out.frames[i].left, bytes[i]) << i;
    ASSERT_EQ(pc.out.frames[i].right, bytes[i]) << i;
  }
}

TEST(SoundBlaster, SpeakerOffPlaysSilenceInTime) {
  SoundPc pc;
  // The speaker was never turned on, so the 20h bytes are replaced by 80h, yet all 100 frames
  // still pass at the normal pace.
  play(pc, std::vector<uint8_t>(100, 0x20), 156);
  pc.run_ms(1);
  ASSERT_EQ(pc.out.frames.size(), 100u);
  for (const auto& f : pc.out.frames) {
    EXPECT_EQ(f.left, 0x80);
    EXPECT_EQ(f.right, 0x80);
  }
}

TEST(SoundBlaster, StereoAlternatesFromTheLeftWhenSwitchedOn) {
  SoundPc pc;
  auto& p = pc.machine.ports;
  p.out(0x22C, 0xD1);
  // Mixer register 0Eh holds the stereo switch, and the value 02h turns it on.
  p.out(0x224, 0x0E);
  p.out(0x225, 0x02);
  // A lone first byte takes the left slot; then each frame arrives right, left.
  play(pc, {0x11}, 206);
  pc.run_ms(1);
  EXPECT_TRUE(pc.out.frames.empty());
  // Time constant 206 is 50 us a byte, or 20,000 bytes a second. With two bytes to a frame that is
  // again 10,000 frames a second.
  play(pc, {1, 2, 3, 4, 5, 6}, 206);
  pc.run_ms(1);
  ASSERT_EQ(pc.out.frames.size(), 3u);
  EXPECT_EQ(pc.out.frames[0].right, 1);
  EXPECT_EQ(pc.out.frames[0].left, 2);
  EXPECT_EQ(pc.out.frames[2].right, 5);
  EXPECT_EQ(pc.out.frames[2].left, 6);
}

TEST(SoundBlaster, TransferWaitsWhileItsDmaChannelDoesNotServe) {
  pc::SbCardSetting s;
  s.dma = 3;  // the card's channel; the transfer below is programmed on 1
  SoundPc pc(s);
  play(pc, std::vector<uint8_t>(10, 1), 156);
  pc.run_ms(20);
  EXPECT_TRUE(pc.out.frames.empty());
  // Ten bytes would take 1 ms. After 20 ms the transfer is still pending, neither dropped nor
  // reported as finished.
  EXPECT_TRUE(pc.card->transferring());
  EXPECT_FALSE(pc.pic.requested(5));
}

TEST(CardSetting, ReadsBlasterSyntaxOrNone) {
  // clang-format off
  struct Case { const char* text; bool ok; bool present; uint16_t base; int irq, dma, type; };
  // Null and empty text both give the default card. "none" only clears present, H and P are
  // accepted without effect, and a refused text leaves the defaults in place.
  const Case cases[] = {
    {nullptr,          true,  true,  0x220, 5, 1, 4},
    {"",               true,  true,  0x220, 5, 1, 4},
    {"none",           true,  false, 0x220, 5, 1, 4},
    {"NONE",           true,  false, 0x220, 5, 1, 4},
    {"A240 I7 D3 T1",  true,  true,  0x240, 7, 3, 1},
    {"a220 i10 d0 t2 H5 P330", true, true, 0x220, 10, 0, 2},
    {"A300",           false, true,  0x220, 5, 1, 4},
    {"A22G",           false, true,  0x220, 5, 1, 4},
    {"I8",             false, true,  0x220, 5, 1, 4},
    {"D4",             false, true,  0x220, 5, 1, 4},
    {"T6",             false, true,  0x220, 5, 1, 4},
    {"I99999999999",   false, true,  0x220, 5, 1, 4},
    {"A",              false, true,  0x220, 5, 1, 4},
  };
  // clang-format on
  for (const Case& c : cases) {
    pc::SbCardSetting s;
    std::string error;
    EXPECT_EQ(pc::parse_card_setting(c.text, s, error), c.ok) << (c.text ? c.text : "null");
    // A reason is given exactly when the text is refused.
    EXPECT_EQ(error.empty(), c.ok);
    EXPECT_EQ(s.present, c.present);
    EXPECT_EQ(s.base, c.base);
    EXPECT_EQ(s.irq, c.irq);
    EXPECT_EQ(s.dma, c.dma);
    EXPECT_EQ(s.type, c.type);
  }
}

}  // namespace
