// DOS on the PC: the environment, drive C: over the host's file system with a current directory
// of the PC's own, file handles, the directory search, the DOS clock (an offset from the wall
// clock, so setting it never touches the host) and the far heap. The C library calls of dos.h,
// dir.h, dosio.h and alloc.h reach the current machine's Dos; int 21h serves the drive and clock
// functions too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dir.h"
#include "machine.h"
#include "wall_clock.h"

namespace pc {

struct DosOptions {
  // The host environment, NAME=value; empty values are absent to DOS.
  std::vector<std::string> host_environment;
  // Where the program's data lies (SOUND's default), a host path.
  std::string data_dir;
  // The directory the program starts in, a host path; the host's current one when empty.
  std::string start_dir;
  WallClock wall_clock = host_local_time;
};

// The host process's environment as NAME=value lines.
std::vector<std::string> host_environment();

class Dos {
 public:
  static constexpr int FIRST_HANDLE = 5;  // 0 to 4 are the standard devices
  static constexpr int HANDLES = 20;      // FILES=20
  static constexpr int DRIVE_C = 2;
  static constexpr std::size_t MAX_SEARCHES =
      32;  // searches never closed are forgotten oldest first
  inline static const char* const DEFAULT_BLASTER = "A220 I5 D1 T4";

  Dos(Machine& machine, DosOptions options);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Environment.
  const char* getenv(const char* name) const;
  const std::vector<std::pair<std::string, std::string>>& environment() const { return env_; }

  // Paths. A DOS path to the host path it names; none for another drive.
  std::optional<std::string> host_path(const char* dos_path) const;
  static std::string dos_form(const std::string& host_path);  // C:\dir\file
  const std::string& current_dir() const { return cwd_; }     // host path
  bool change_dir(const char* dos_path);
  // The current directory in DOS's form, without drive and leading backslash.
  std::string current_dir_dos() const;

  // Files.
  int open(const char* path, int access);
  int create(const char* path);
  int read(int handle, void* buffer, unsigned bytes);
  int write(int handle, const void* buffer, unsigned bytes);
  int close(int handle);
  long length(int handle);
  long seek(int handle, long offset, int whence);
  int open_files() const;
  int create_new(const char* path);               // int 21h 5Bh
  int commit(int handle);                         // int 21h 68h
  int unlink(const char* path);                   // int 21h 41h
  int rename(const char* from, const char* to);   // int 21h 56h: the target must not exist
  int replace(const char* from, const char* to);  // the PC's own: onto an ordinary file
  int lock(int handle);                           // int 21h 5Ch: the whole file, for writing
  bool disk_reset();                              // int 21h 0Dh; false when a flush failed
  // The PC's own: the DOS path of the file a host symbolic link names (links to links followed);
  // `path` as given when it is no link.
  std::optional<std::string> link_target(const char* path);
  // The DOS error code of the last call that failed.
  int error() const { return error_; }
  // For tests: called with the host path of each file or directory before it is flushed to the
  // disk; false makes that flush fail, as on a failing disk.
  using SyncWatch = std::function<bool(const std::string& host_path)>;
  void watch_syncs(SyncWatch watch) { sync_watch_ = std::move(watch); }

  // Directory search.
  int find_first(const char* pattern, ffblk* block, int attrib);
  int find_next(ffblk* block);

  // Clock, in local hundredths of a second.
  LocalCentis now() const { return clock_() + offset_; }
  void set_now(LocalCentis t) { offset_ = t - clock_(); }

  // Far heap.
  void* far_alloc(unsigned long bytes);
  bool far_free(void* block);
  unsigned long far_largest() const;

 private:
  struct Search {
    std::vector<ffblk> entries;
    std::size_t next = 0;
  };
  struct Handle {
    std::FILE* file = nullptr;
    bool last_write = false;  // a stream must be repositioned between writing and reading
    std::string host;         // what it names, for the flush to the disk
  };

  Handle* handle(int h);
  int store(std::FILE* f);
  int store(int fd, const char* mode, const std::string& host);
  bool handle_free() const;
  int fail(int code);
  int open_ordinary(const std::string& host, int flags);
  bool sync(int fd, const std::string& host);
  void touched(const std::string& host);  // an entry of its directory changed
  void int21(REGS& r);

  Machine& machine_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::string cwd_;
  WallClock clock_;
  LocalCentis offset_ = 0;
  std::vector<Handle> handles_;
  std::map<uint32_t, Search> searches_;
  uint32_t next_search_ = 1;
  std::map<uint32_t, uint32_t> far_blocks_;  // physical start -> bytes (paragraphs * 16)
  int error_ = 0;
  std::set<std::string> changed_dirs_;  // flushed by the next disk reset
  SyncWatch sync_watch_;
};

// The current machine's DOS; a program that calls DOS without one is stopped with a message.
Dos& current_dos();

}  // namespace pc
