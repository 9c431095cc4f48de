/*
 * Creates or replaces a file so that its name refers to the new content only once that is
 * complete. write_whole_file follows links, checks what is there, fills an unnamed or hidden
 * temporary file and then names it by link or rename. The new file is made in the target's own
 * directory because neither linkat nor rename works across file systems. The helpers report
 * through errno, so it has to be read before another call changes it.
 */
#include "whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace pc {

namespace {

// The descriptor has no path of its own, but its /proc/self/fd entry is a link that
// AT_SYMLINK_FOLLOW resolves to the open file.
bool link_fd(int fd, const fs::path& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, the call that needs no path (where the process may make it).
  return errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
         ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// Interrupted writes are repeated and short ones continue where they stopped. A write of zero
// bytes sets no errno, so EIO gives the caller a reason.
bool write_fully(int fd, const void* bytes, std::size_t len) {
  const auto* p = static_cast<const char*>(bytes);
  while (len > 0) {
    const ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

fs::path parent_of(const fs::path& p) {
  return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

}  // namespace

int open_unnamed_in(const std::string& dir, unsigned mode) {
  return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool link_unnamed(int fd, const std::string& target_name, std::string& why) {
  const fs::path target(target_name);
  if (link_fd(fd, target)) return true;
  if (errno != EEXIST) {
    why = std::strerror(errno);
    return false;
  }
  // A file of that name is there: the new one takes a fresh name beside it for the moment of
  // the rename that replaces it.
  std::random_device rd;
  // For dir/a.txt a try is named like dir/.a.txt.12345; a name already taken costs one of the 100
  // tries.
  for (int tries = 0; tries < 100; ++tries) {
    const fs::path temp =
        parent_of(target) / ("." + target.filename().string() + "." + std::to_string(rd()));
    if (!link_fd(fd, temp)) {
      if (errno == EEXIST) continue;
      why = std::strerror(errno);
      return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      why = std::strerror(errno);
      ::unlink(temp.c_str());
      return false;
    }
    return true;
  }
  why = "no free name beside it";
  return false;
}

bool write_whole_file(const std::string& path, const void* bytes, std::size_t len,
                      std::string& why) {
  std::error_code ec;
  fs::path target = path;
  // Written where a link points (to a file not there yet too); the link stays.
  for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    // The hop limit ends a cycle of links: 40 are followed, the next is refused.
    const fs::path to = fs::read_symlink(target, ec);
    if (ec || hops == 40) {
      why = "a link that cannot be followed";
      return false;
    }
    // A relative link counts from the directory that holds it: /a/b pointing to c/d leads to
    // /a/c/d.
    target = to.is_absolute() ? to : parent_of(target) / to;
  }
  struct stat st {};
  const bool replacing = ::stat(target.c_str(), &st) == 0;
  if (replacing && !S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    return false;
  }
  // rename asks for write permission on the directory, not on the file, so without this check a
  // read-only file would be replaced.
  if (replacing && ::access(target.c_str(), W_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  const fs::path dir = parent_of(target);
  int fd = open_unnamed_in(dir.string(), 0666);
  std::string temp;
  if (fd < 0) {
    // These errors mean that unnamed files are not supported here, and the named temporary takes
    // over; others are real failures.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      why = std::strerror(errno);
      return false;
    }
    std::string templ = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    fd = ::mkstemp(name.data());
    if (fd < 0) {
      why = std::strerror(errno);
      return false;
    }
    temp = name.data();
    if (!replacing) {
      // mkstemp makes the file with mode 0600, while a new file should get 0666 less the umask,
      // 0644 for a umask of 022. The umask can only be read by setting it, so it is put back at
      // once.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      [[maybe_unused]] const int made = ::fchmod(fd, 0666 & ~mask);
    }
  }
  // The file replaced keeps its permissions.
  bool ok = (!replacing || ::fchmod(fd, st.st_mode & 07777) == 0) && write_fully(fd, bytes, len);
  if (!ok) why = std::strerror(errno);
  if (ok && temp.empty()) ok = link_unnamed(fd, target.string(), why);
  // For a named temporary, close comes before the rename, so a write error reported only here
  // still keeps the old file.
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && !temp.empty() && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok && !temp.empty()) ::unlink(temp.c_str());
  return ok;
}

}  // namespace pc
