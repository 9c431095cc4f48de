// A word for sh -c, whatever it holds: single-quoted, each quote closed, escaped and reopened.
#pragma once

#include <string>

namespace test_support {

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return q + "'";
}

}  // namespace test_support
