/*
 * Tests the kernel's pattern editing calls by making edits and then reading the global pattern
 * table directly. Each test starts from KernelTest's fresh set-up, where an unused pattern holds a
 * single entry, the end marker with 127 in both slice fields, so hit_ttl is one more than the
 * number of hits. Columns given to the calls count slices at the pattern's present resolution,
 * while a stored hit keeps the slice and denominator it was entered with.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "grvkern.h"

using EditTest = KernelTest;

namespace {
// Compares bytewise, so the two trailing bytes of a hit count as well; taking the wanted hit by
// value lets a test pass a braced list.
bool same_hit(const HIT& h, HIT want) {
  return std::memcmp(&h, &want, sizeof h) == 0;
}
}  // namespace

TEST_F(EditTest, SettingAndRemovingAHit) {
  EXPECT_EQ(dsq_set_hit_volume(5, 38, 4, 93), 1);
  EXPECT_EQ(pattern[5].hit_ttl, 2);
  EXPECT_TRUE(same_hit(pattern[5].hit[0], {4, 16, 38, 93, 0, 0}));
  EXPECT_TRUE(same_hit(pattern[5].hit[1], {127, 127, 0, 0, 0, 0}));
  EXPECT_EQ(dsq_get_hit_volume(5, 38, 4), 93);
  EXPECT_EQ(dsq_set_hit_volume(5, 38, 4, 0), 1);
  EXPECT_EQ(pattern[5].hit_ttl, 1);
  EXPECT_TRUE(same_hit(pattern[5].hit[0], {127, 127, 0, 0, 0, 0}));
  EXPECT_EQ(dsq_set_hit_volume(5, 38, 4, 0), 1);  // nothing there: nothing to do
}

// Entry order, not key, decides between hits at one place: 38 stays ahead of 35, and setting it
// again adds no entry.
TEST_F(EditTest, HitsStayInTimeOrderAndInTheOrderEnteredAtOnePlace) {
  dsq_set_hit_volume(5, 42, 8, 10);
  dsq_set_hit_volume(5, 38, 2, 20);
  dsq_set_hit_volume(5, 35, 2, 30);
  dsq_set_hit_volume(5, 38, 2, 40);  // changed in place
  ASSERT_EQ(pattern[5].hit_ttl, 4);
  EXPECT_TRUE(same_hit(pattern[5].hit[0], {2, 16, 38, 40, 0, 0}));
  EXPECT_TRUE(same_hit(pattern[5].hit[1], {2, 16, 35, 30, 0, 0}));
  EXPECT_TRUE(same_hit(pattern[5].hit[2], {8, 16, 42, 10, 0, 0}));
}

TEST_F(EditTest, RemovalLeavesAMarkerCopyInTheFreedSlot) {
  dsq_set_hit_volume(5, 38, 2, 20);
  dsq_set_hit_volume(5, 38, 6, 20);
  dsq_set_hit_volume(5, 38, 2, 0);
  // The hit at 6 moves to slot 0 and the marker to slot 1; slot 2, now past hit_ttl, still holds
  // the marker from before the move.
  EXPECT_EQ(pattern[5].hit_ttl, 2);
  EXPECT_EQ(pattern[5].hit[1].nslice, 127);
  EXPECT_EQ(pattern[5].hit[2].nslice, 127);
}

TEST_F(EditTest, AHitKeepsItsFractionAcrossResolutions) {
  dsq_set_hit_volume(5, 38, 4, 50);
  EXPECT_EQ(dsq_inc_tableture(5), 1);  // 4 -> 2 slices per beat
  EXPECT_EQ(pattern[5].dslice, 8);
  // 2/8 is the same point as 4/16, so column 2 finds the hit, and the change below leaves the
  // stored 4/16 alone.
  EXPECT_EQ(dsq_get_hit_volume(5, 38, 2), 50);
  EXPECT_EQ(dsq_set_hit_volume(5, 38, 2, 60), 1);
  EXPECT_TRUE(same_hit(pattern[5].hit[0], {4, 16, 38, 60, 0, 0}));
  // A hit between the columns of 12 is found at neither; a neighbour adds a second hit.
  dsq_set_hit_volume(6, 38, 1, 70);
  dsq_inc_tableture(6);
  dsq_inc_tableture(6);
  ASSERT_EQ(pattern[6].dslice, 12);
  // 1/16 lies between 0/12 and 1/12, so the hit entered below at 1/12 sorts behind it into slot 1.
  EXPECT_EQ(dsq_get_hit_volume(6, 38, 0), 0);
  EXPECT_EQ(dsq_get_hit_volume(6, 38, 1), 0);
  dsq_set_hit_volume(6, 38, 1, 80);
  EXPECT_EQ(pattern[6].hit_ttl, 3);
  EXPECT_TRUE(same_hit(pattern[6].hit[1], {1, 12, 38, 80, 0, 0}));
}

TEST_F(EditTest, ResolutionCycles) {
  const int want_spb[] = {2, 3, 4, 2};
  for (int w : want_spb) {
    dsq_inc_tableture(5);
    EXPECT_EQ(pattern[5].slices_per_beat, w);
    EXPECT_EQ(pattern[5].dslice, 4 * w);
  }
  pattern[5].slices_per_beat = 0;
  dsq_inc_tableture(5);
  EXPECT_EQ(pattern[5].slices_per_beat, 2);
}

TEST_F(EditTest, AFullPatternRefusesANewHitButTakesAChange) {
  // Thirty keys go on each slice, so 63 hits use slices 0 to 2, and the marker takes the last of
  // the 64 entries.
  for (int i = 0; i < 63; ++i)
    ASSERT_EQ(
        dsq_set_hit_volume(5, static_cast<int16_t>(35 + i % 30), static_cast<int16_t>(i / 30), 9),
        1);
  EXPECT_EQ(pattern[5].hit_ttl, 64);
  EXPECT_EQ(dsq_set_hit_volume(5, 99, 10, 9), 0);
  EXPECT_EQ(pattern[5].hit_ttl, 64);
  EXPECT_EQ(dsq_set_hit_volume(5, 35, 0, 100), 1);
  EXPECT_EQ(dsq_get_hit_volume(5, 35, 0), 100);
  EXPECT_EQ(pattern[5].hit[63].nslice, 127);
}

TEST_F(EditTest, RestIsNeverATarget) {
  EXPECT_EQ(dsq_set_hit_volume(0, 38, 0, 50), 0);
  EXPECT_EQ(pattern[0].hit_ttl, 1);
  dsq_set_hit_volume(3, 38, 0, 50);
  EXPECT_EQ(dsq_copy_pattern(3, 0), 0);
  EXPECT_EQ(pattern[0].hit_ttl, 1);
  EXPECT_EQ(dsq_copy_pattern(0, 3), 1);
  EXPECT_STREQ(pattern[3].name, "REST");
  EXPECT_EQ(pattern[3].hit_ttl, 1);
}

TEST_F(EditTest, ClearingAPatternAndAnInstrument) {
  // Hits of 38 end up in neighbouring slots, so a removal loop that steps past the slot it has
  // just refilled would leave some behind.
  for (int s = 0; s < 16; s += 2) dsq_set_hit_volume(5, 38, static_cast<int16_t>(s), 40);
  dsq_set_hit_volume(5, 42, 3, 40);
  EXPECT_EQ(dsq_clear_pattern_inst(5, 38), 1);
  ASSERT_EQ(pattern[5].hit_ttl, 2);
  EXPECT_EQ(pattern[5].hit[0].midicode, 42);
  EXPECT_EQ(dsq_clear_pattern_inst(5, 42), 1);
  EXPECT_EQ(pattern[5].hit_ttl, 1);

  std::strcpy(pattern[6].name, "Groove");
  pattern[6].size = 123;
  pattern[6].flags = 7;
  dsq_set_hit_volume(6, 38, 1, 40);
  // Moves dslice from 16 to 8, so that the 16 expected below proves the clearing restores the
  // resolution.
  dsq_inc_tableture(6);
  EXPECT_EQ(dsq_clear_pattern(6), 1);
  EXPECT_EQ(pattern[6].name[0], '\0');
  EXPECT_EQ(pattern[6].hit_ttl, 1);
  EXPECT_EQ(pattern[6].dslice, 16);
  EXPECT_EQ(pattern[6].size, 123);
  EXPECT_EQ(pattern[6].flags, 7);
  EXPECT_TRUE(same_hit(pattern[6].hit[1], {0, 0, 0, 0, 0, 0}));
}

TEST_F(EditTest, ArgumentsOutsideThePatternAreRefused) {
  EXPECT_EQ(dsq_set_hit_volume(5, 38, 16, 50), 0);
  EXPECT_EQ(dsq_set_hit_volume(5, 38, -1, 50), 0);
  EXPECT_EQ(dsq_set_hit_volume(5, 200, 1, 50), 0);
  EXPECT_EQ(dsq_set_hit_volume(5, 38, 1, 128), 0);
  EXPECT_EQ(dsq_set_hit_volume(40, 38, 1, 50), 0);
  EXPECT_EQ(dsq_get_hit_volume(-1, 38, 1), 0);
  EXPECT_EQ(dsq_copy_pattern(41, 3), 0);
  EXPECT_EQ(pattern[5].hit_ttl, 1);
}
