// A file written whole or not at all: the bytes go to a temporary file beside the target,
// which takes the target's name only once everything is written. Whatever fails on the way (a
// refused write, a full disk, a signal) leaves the target as it was. Where the file system has
// unnamed files (O_TMPFILE) the temporary is one, so even a killed process leaves nothing;
// elsewhere it is a hidden .NAME.XXXXXX, removed on failure and on the usual signals. Exports are
// not flushed to the disk: what the system holds is the file, for every program that reads it.
#pragma once

#include <filesystem>
#include <string>

#include "export_out.h"

class OutFile final : public EXPORT_OUT {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // false, with the reason in `why`, when the target cannot be written: a directory, a device,
  // a file the user may not write, a directory that does not exist.
  bool open(const std::filesystem::path& target, std::string& why);
  int fd() const { return fd_; }
  // Everything, or false with errno set.
  bool write_all(const void* bytes, std::size_t len) override;
  bool write_at(const void* bytes, std::size_t len, long long at) override;
  // Empties the temporary: the target stays as it was.
  bool restart() override;
  // The file system's blocks for the bytes to come set aside in one go, where it can (the size
  // stays what is written).
  void expect(long long len) override;
  // Closes the file and gives it the target's name; false (the target untouched, the
  // temporary removed) when that fails.
  bool commit(std::string& why);
  // Removes the temporary; the target stays as it was.
  void discard();

 private:
  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
};

// "PATH: cannot write: WHY" (without the reason when there is none).
std::string cannot_write(const std::string& path, const std::string& why);
// The reason for errno `err`, empty for 0.
std::string os_reason(int err);
