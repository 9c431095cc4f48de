#include <gtest/gtest.h>

#include "pc_fixture.h"

using pc_test::seen;

namespace {

struct PicTest : ::testing::Test {
  PicTest() { seen().clear(); }
  pc::Pc pc{nullptr, pc_test::quiet_options()};
};

void irq3_eoi() {
  seen().push_back(3);
  outportb(0x20, 0x20);
}
void irq5_eoi() {
  seen().push_back(5);
  outportb(0x20, 0x20);
}
void irq5_no_eoi() {
  seen().push_back(5);
}
void irq7_eoi() {
  seen().push_back(7);
  outportb(0x20, 0x20);
}

// While IRQ 5 is served with interrupts enabled again, IRQ 3 (higher) gets in, IRQ 7 waits.
void irq5_nesting() {
  seen().push_back(5);
  pc::Pic8259& pic = *static_cast<pc::Pic8259*>(pc::Machine::current()->pic);
  pic.raise(3);
  pic.raise(7);
  enable();
  seen().push_back(50);
  outportb(0x20, 0x20);
}

void irq10_slave_only() {
  seen().push_back(10);
  outportb(0xA0, 0x20);
}
void irq10_both() {
  seen().push_back(10);
  outportb(0xA0, 0x20);
  outportb(0x20, 0x20);
}
void irq2_handler() {
  seen().push_back(2);
  outportb(0x20, 0x20);
}

}  // namespace

TEST_F(PicTest, StartsWithTheBiosMasksAndVectorBases) {
  EXPECT_EQ(inportb(0x21), 0xB8);
  EXPECT_EQ(inportb(0xA1), 0xFD);
  EXPECT_EQ(pc.pic.vector_base(false), 0x08);
  EXPECT_EQ(pc.pic.vector_base(true), 0x70);
}

TEST_F(PicTest, AMaskedRequestIsLatchedAndDeliveredWhenUnmasked) {
  setvect(0x0D, irq5_eoi);
  pc.pic.raise(5);
  enable();
  EXPECT_TRUE(seen().empty());
  EXPECT_TRUE(pc.pic.requested(5));
  outportb(0x21, inportb(0x21) & ~0x20);
  EXPECT_EQ(seen(), std::vector<int>{5});
  EXPECT_FALSE(pc.pic.requested(5));
  EXPECT_FALSE(pc.pic.in_service(5));
}

TEST_F(PicTest, NothingIsDeliveredWhileTheFlagIsClear) {
  setvect(0x0D, irq5_eoi);
  outportb(0x21, 0x00);
  disable();
  pc.pic.raise(5);
  (void)inportb(0x21);  // an interrupt point
  EXPECT_TRUE(seen().empty());
  enable();
  EXPECT_EQ(seen(), std::vector<int>{5});
}

TEST_F(PicTest, LowerLineFirstAndInServiceBlocksLowerPriorityUntilEoi) {
  setvect(0x0B, irq3_eoi);
  setvect(0x0D, irq5_no_eoi);
  setvect(0x0F, irq7_eoi);
  outportb(0x21, 0x00);
  disable();
  pc.pic.raise(7);
  pc.pic.raise(5);
  enable();
  // 5 was served first and sent no EOI: 7 stays waiting.
  EXPECT_EQ(seen(), std::vector<int>{5});
  EXPECT_TRUE(pc.pic.in_service(5));
  EXPECT_TRUE(pc.pic.requested(7));
  // A higher line still gets through.
  pc.pic.raise(3);
  enable();
  EXPECT_EQ(seen(), (std::vector<int>{5, 3}));
  // The non-specific EOI ends the highest in service (5); then 7 runs.
  outportb(0x20, 0x20);
  EXPECT_EQ(seen(), (std::vector<int>{5, 3, 7}));
}

TEST_F(PicTest, AHandlerThatEnablesIsInterruptedOnlyByHigherLines) {
  setvect(0x0B, irq3_eoi);
  setvect(0x0D, irq5_nesting);
  setvect(0x0F, irq7_eoi);
  outportb(0x21, 0x00);
  pc.pic.raise(5);
  enable();
  EXPECT_EQ(seen(), (std::vector<int>{5, 3, 50, 7}));
}

TEST_F(PicTest, SecondControllerNeedsBothEndsOfInterrupt) {
  // IRQ 10: vector 72h, bit 2 of A1h.
  setvect(0x72, irq10_slave_only);
  outportb(0xA1, inportb(0xA1) & ~0x04);
  pc.pic.raise(10);
  enable();
  EXPECT_EQ(seen(), std::vector<int>{10});
  // Without the EOI to 20h the cascade line is still in service and blocks the next one.
  EXPECT_TRUE(pc.pic.in_service(2));
  pc.pic.raise(10);
  enable();
  EXPECT_EQ(seen(), std::vector<int>{10});
  outportb(0x20, 0x20);
  EXPECT_EQ(seen(), (std::vector<int>{10, 10}));
  outportb(0x20, 0x20);
  setvect(0x72, irq10_both);
  pc.pic.raise(10);
  enable();
  EXPECT_EQ(seen(), (std::vector<int>{10, 10, 10}));
  EXPECT_FALSE(pc.pic.in_service(2));
  EXPECT_FALSE(pc.pic.in_service(10));
}

TEST_F(PicTest, Irq2ArrivesAsIrq9AndTheBiosHandsItToVector0A) {
  setvect(0x0A, irq2_handler);
  pc.pic.raise(2);
  EXPECT_TRUE(pc.pic.requested(9));
  enable();
  EXPECT_EQ(seen(), std::vector<int>{2});
  EXPECT_FALSE(pc.pic.in_service(9));
  EXPECT_FALSE(pc.pic.in_service(2));
}

TEST_F(PicTest, DefaultHandlersEndTheInterruptSoOthersFollow) {
  outportb(0x21, 0x00);
  outportb(0xA1, 0x00);
  setvect(0x0F, irq7_eoi);
  pc.pic.raise(4);   // BIOS default on vector 0Ch
  pc.pic.raise(12);  // BIOS default on vector 74h
  pc.pic.raise(7);
  enable();
  EXPECT_EQ(seen(), std::vector<int>{7});
  for (int irq : {2, 4, 7, 12}) EXPECT_FALSE(pc.pic.in_service(irq)) << irq;
}

TEST_F(PicTest, CommandPortReadsRequestsOrInServiceAndSpecificEoi) {
  setvect(0x0D, irq5_no_eoi);
  setvect(0x0B, irq3_eoi);
  outportb(0x21, 0x00);
  disable();
  pc.pic.raise(5);
  outportb(0x20, 0x0A);
  EXPECT_EQ(inportb(0x20) & 0x20, 0x20);  // requested
  enable();
  outportb(0x20, 0x0B);
  EXPECT_EQ(inportb(0x20), 0x20);  // in service
  outportb(0x20, 0x60 | 5);        // specific EOI
  EXPECT_EQ(inportb(0x20), 0x00);
}

TEST_F(PicTest, InitialisationWordsMoveTheVectorBase) {
  outportb(0x20, 0x11);  // ICW1: cascade, ICW4 follows
  outportb(0x21, 0x50);  // ICW2
  outportb(0x21, 0x04);  // ICW3
  outportb(0x21, 0x01);  // ICW4
  EXPECT_EQ(pc.pic.vector_base(false), 0x50);
  EXPECT_EQ(inportb(0x21), 0x00);  // initialisation clears the mask
  setvect(0x55, irq5_eoi);
  pc.pic.raise(5);
  enable();
  EXPECT_EQ(seen(), std::vector<int>{5});
}
