// A small file system for the tests of full disks, mounted where this user may mount one.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace test_disk {

// A tmpfs of `bytes` at `at` for the test's lifetime; mounted() says whether it could be.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, long bytes) : at_(at) {
    std::filesystem::create_directories(at);
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount(at_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace test_disk
