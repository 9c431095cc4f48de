// Where an export's bytes go, and why an export failed. The commands write to a file that takes
// its name only once whole; a page or a host may keep the bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class EXPORT_OUT {
 public:
  // Appends every byte, or false with errno set.
  virtual bool write_all(const void* bytes, std::size_t len) = 0;
  // Writes at `at` (from another thread too, never two at once); false with errno set.
  virtual bool write_at(const void* bytes, std::size_t len, long long at) = 0;
  // Drops everything written: the next byte is the first again.
  virtual bool restart() = 0;
  // About `len` bytes are coming: room may be set aside for them at once (a hint, never a
  // failure).
  virtual void expect(long long len) { (void)len; }

 protected:
  EXPORT_OUT() = default;
  EXPORT_OUT(const EXPORT_OUT&) = default;
  EXPORT_OUT& operator=(const EXPORT_OUT&) = default;
  ~EXPORT_OUT() = default;
};

// The bytes in memory.
class MemoryOut final : public EXPORT_OUT {
 public:
  bool write_all(const void* data, std::size_t len) override;
  bool write_at(const void* data, std::size_t len, long long at) override;
  bool restart() override;
  std::vector<uint8_t> bytes;

 private:
  std::size_t end_ = 0;  // where write_all appends
};

struct EXPORT_ERROR {
  enum class Kind { none, program, too_long, write };
  Kind kind = Kind::none;
  // program: why the program cannot be played; too_long: the whole refusal; write: the reason
  // when it is not errno's (may be empty).
  std::string text;
  int err = 0;  // write: errno of the write that failed, 0 when unknown
};
