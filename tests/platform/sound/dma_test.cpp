/*
 * Checks the emulated 8237 DMA controller on its own, with the test standing in for the sound
 * card. Each test programs a channel through the ports with program and then takes bytes from
 * memory with read, which reports how many it got and whether the count ran out. The port reads
 * afterwards show what the chip keeps in its registers.
 */
#include <gtest/gtest.h>

#include "dma8237.h"
#include "dosmem.h"
#include "machine.h"

namespace {

struct DmaPc {
  DmaPc() { dma.attach(m.ports); }
  // Programs a memory-to-device single transfer the way a driver does.
  void program(unsigned ch, uint32_t phys, uint16_t count, uint8_t mode = 0x48) {
    // Address ports go up in twos with the count port right after each. The page ports follow no
    // such order and need a table.
    static constexpr uint16_t addr[4] = {0x00, 0x02, 0x04, 0x06};
    static constexpr uint16_t page[4] = {0x87, 0x83, 0x81, 0x82};
    // Adding 4 to the channel number masks it, and the plain number at the end opens it again. In
    // between, the flip-flop is cleared once, and every address and count then goes out low byte
    // first.
    m.ports.out(0x0A, static_cast<uint8_t>(4 + ch));
    m.ports.out(0x0C, 0);
    m.ports.out(0x0B, static_cast<uint8_t>(mode + ch));
    m.ports.out(addr[ch], static_cast<uint8_t>(phys));
    m.ports.out(addr[ch], static_cast<uint8_t>(phys >> 8));
    m.ports.out(page[ch], static_cast<uint8_t>(phys >> 16));
    m.ports.out(addr[ch] + 1, static_cast<uint8_t>(count));
    m.ports.out(addr[ch] + 1, static_cast<uint8_t>(count >> 8));
    m.ports.out(0x0A, static_cast<uint8_t>(ch));
  }
  pc::Machine m;
  pc::Dma8237 dma;
};

TEST(Dma8237, MovesTheProgrammedBytesAndStopsAtTerminalCount) {
  for (unsigned ch : {0u, 1u, 3u}) {
    DmaPc pc;
    const uint32_t phys = 0x23450;
    for (int i = 0; i < 8; ++i) pc_at(phys)[i] = static_cast<uint8_t>(0x10 * ch + i);
    pc.program(ch, phys, 4);  // five bytes
    uint8_t got[8] = {};
    auto t = pc.dma.read(ch, got, 3);
    EXPECT_EQ(t.bytes, 3u);
    EXPECT_FALSE(t.terminal_count);
    // Eight bytes are asked for but only two of the five are left, so the transfer ends here.
    t = pc.dma.read(ch, got + 3, 8);
    EXPECT_EQ(t.bytes, 2u) << "channel " << ch;
    EXPECT_TRUE(t.terminal_count);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], 0x10 * ch + i);
    // The status bit is set once and read away; the channel masks itself.
    EXPECT_EQ(pc.m.ports.in(0x08) & 0x0F, 1u << ch);
    EXPECT_EQ(pc.m.ports.in(0x08) & 0x0F, 0u);
    EXPECT_FALSE(pc.dma.ready(ch));
    EXPECT_EQ(pc.dma.read(ch, got, 8).bytes, 0u);
  }
}

TEST(Dma8237, AddressWrapsInsideItsPage) {
  DmaPc pc;
  pc_at(0x1FFFF)[0] = 0xAB;
  pc_at(0x10000)[0] = 0xCD;
  pc_at(0x20000)[0] = 0xEF;  // the next page: the chip never gets here
  // Two bytes from the last address of page 1. The 16-bit address wraps to 0 while the page
  // register stays, so the second byte comes from 10000h.
  pc.program(1, 0x1FFFF, 1);
  uint8_t got[2] = {};
  EXPECT_EQ(pc.dma.read(1, got, 2).bytes, 2u);
  EXPECT_EQ(got[0], 0xAB);
  EXPECT_EQ(got[1], 0xCD);
}

TEST(Dma8237, ServesOnlyUnmaskedReadTransfers) {
  DmaPc pc;
  pc.program(1, 0x30000, 9, 0x44);  // device to memory
  uint8_t got[4];
  EXPECT_EQ(pc.dma.read(1, got, 4).bytes, 0u);
  pc.program(1, 0x30000, 9);
  pc.m.ports.out(0x0A, 0x05);  // masked again
  EXPECT_EQ(pc.dma.read(1, got, 4).bytes, 0u);
  pc.m.ports.out(0x0A, 0x01);
  // Unmasking is enough to go on: the channel was programmed before it was masked, and 4 of its 10
  // bytes are served.
  EXPECT_EQ(pc.dma.read(1, got, 4).bytes, 4u);
  EXPECT_EQ(pc.dma.read(2, got, 4).bytes, 0u);  // never programmed
}

TEST(Dma8237, ReadsBackAddressAndCountThroughTheFlipFlop) {
  DmaPc pc;
  pc.program(3, 0x41234, 0x0102);
  uint8_t got[0x10];
  pc.dma.read(3, got, 0x10);
  // Puts the flip-flop back to the low byte before the registers are read.
  pc.m.ports.out(0x0C, 0);
  const int addr = pc.m.ports.in(0x06) | pc.m.ports.in(0x06) << 8;
  const int count = pc.m.ports.in(0x07) | pc.m.ports.in(0x07) << 8;
  // Sixteen bytes were moved, so the address went from 1234h up to 1244h and the count went down
  // by as many.
  EXPECT_EQ(addr, 0x1244);
  EXPECT_EQ(count, 0x0102 - 0x10);
  EXPECT_EQ(pc.m.ports.in(0x82), 0x04);
}

}  // namespace
