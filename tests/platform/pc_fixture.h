// A fresh standard PC for a test: manual clock, no card unless asked, a fixed wall clock.
#pragma once

#include <memory>
#include <vector>

#include "standard_pc.h"

namespace pc_test {

inline pc::PcOptions quiet_options() {
  pc::PcOptions o;
  o.install_card = false;
  // 1994-03-07 13:45:10.25 local
  o.wall_clock = [] { return pc::from_civil(pc::CivilTime{1994, 3, 7, 13, 45, 10, 25, 0}); };
  return o;
}

// What the interrupt handlers of a test saw, in order.
inline std::vector<int>& seen() {
  static std::vector<int> s;
  return s;
}

}  // namespace pc_test
