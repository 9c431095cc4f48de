/*
 * Checks two kernel lookups without a fixture: where a stored hit lies relative to a slice, and
 * which instrument a key maps to.
 */
#include <gtest/gtest.h>

#include "grvkern.h"

// Cross-multiplying gives the order: 4/16 at 2/8 compares 4*8 with 2*16, equal, so now; 1/16 at
// 1/12 compares 12 with 16, so past.
TEST(HitTime, ComparesPositionsAsFractions) {
  struct Case {
    HIT hit;
    int16_t dslice, nslice;
    HIT_TIME expected;
  };
  // clang-format off
  const Case cases[] = {
    {{127, 127, 0, 0, 0, 0}, 16, 0,  FUTURE_HIT},  // the end marker, wherever
    {{127, 127, 0, 0, 0, 0}, 16, 15, FUTURE_HIT},
    {{4, 16, 38, 90, 0, 0},  8,  2,  NOW_HIT},
    {{4, 16, 38, 90, 0, 0},  12, 3,  NOW_HIT},
    {{4, 16, 38, 90, 0, 0},  16, 5,  PAST_HIT},
    {{1, 16, 38, 90, 0, 0},  12, 0,  FUTURE_HIT},
    {{1, 16, 38, 90, 0, 0},  12, 1,  PAST_HIT},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(hit_time(c.dslice, c.nslice, &c.hit), c.expected)
        << int(c.hit.nslice) << "/" << int(c.hit.dslice) << " at " << c.nslice << "/" << c.dslice;
}

TEST(InstIdx, KeysWithoutInstrumentAndKeysOutsideTheMap) {
  // The map is global, so filling it first makes key 39 independent of earlier contents.
  for (uint8_t& m : midimap) m = NO_INST;
  midimap[38] = 6;
  EXPECT_EQ(dsq_get_instidx(38), 6);
  EXPECT_EQ(dsq_get_instidx(39), NO_INST);
  EXPECT_EQ(dsq_get_instidx(200), NO_INST);
  EXPECT_EQ(dsq_get_instidx(-1), NO_INST);
}
