/*
 * Keeps an export's bytes in a vector, where write_all appends through write_at at its own mark,
 * end_.
 */
#include "export_out.h"

#include <algorithm>
#include <cerrno>

bool MemoryOut::write_all(const void* data, std::size_t len) {
  if (!write_at(data, len, static_cast<long long>(end_))) {
    return false;
  }
  end_ += len;
  return true;
}

bool MemoryOut::write_at(const void* data, std::size_t len, long long at) {
  if (at < 0) {
    errno = EINVAL;
    return false;
  }
  const auto from = static_cast<std::size_t>(at);
  if (from + len > bytes.size()) {
    // A start past the end leaves a gap of zeros; write_at leaves end_ where it was.
    bytes.resize(from + len);
  }
  const auto* p = static_cast<const uint8_t*>(data);
  std::copy(p, p + len, bytes.begin() + static_cast<std::ptrdiff_t>(from));
  return true;
}

bool MemoryOut::restart() {
  bytes.clear();
  end_ = 0;
  return true;
}
