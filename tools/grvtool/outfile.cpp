#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <vector>

#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

// The temporary being written, for the signal handler: at most one at a time in grvtool.
char pending[4096];

void on_signal(int sig) {
  if (pending[0] != '\0') {
    unlink(pending);  // async-signal-safe
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void watch(const std::string& temp) {
  if (temp.size() < sizeof pending) {
    std::memcpy(pending, temp.c_str(), temp.size() + 1);
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGHUP, on_signal);
  // A file-size limit makes a write fail with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

void unwatch() {
  pending[0] = '\0';
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
}

std::string reason(int err) {
  return std::strerror(err);
}

}  // namespace

OutFile::~OutFile() {
  discard();
}

bool OutFile::open(const fs::path& target, std::string& why) {
  discard();
  std::error_code ec;
  fs::path real = target;
  if (fs::is_symlink(target, ec)) {
    real = fs::canonical(target, ec);  // written where the link points
    if (ec) {
      why = "a link to nowhere";
      return false;
    }
  }
  mode_t mode = 0;
  struct stat st {};
  if (stat(real.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = "is a directory";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      why = "not a regular file";
      return false;
    }
    if (access(real.c_str(), W_OK) != 0) {
      why = reason(errno);
      return false;
    }
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const fs::path dir = real.has_parent_path() ? real.parent_path() : fs::path(".");
  target_ = real;
  // A file without a name, where the file system has them: nothing of it outlives the process,
  // however it ends. It gets its name at the end.
  fd_ = pc::open_unnamed_in(dir.string(), mode);
  if (fd_ < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      why = reason(errno);
      return false;
    }
    std::string templ = (dir / ("." + real.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
      why = reason(errno);
      return false;
    }
    temp_ = name.data();
    watch(temp_);
  }
  if (fchmod(fd_, mode) != 0) {
    why = reason(errno);
    discard();
    return false;
  }
  return true;
}

namespace {

// Every byte written, at the file's position (`at` < 0) or at `at`; a short write goes on, a
// write that takes nothing is an error.
bool write_fully(int fd, const void* bytes, std::size_t len, long long at) {
  const auto* p = static_cast<const char*>(bytes);
  while (len > 0) {
    const ssize_t n = at < 0 ? ::write(fd, p, len) : ::pwrite(fd, p, len, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;
      }
      return false;
    }
    p += n;
    if (at >= 0) {
      at += n;
    }
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool OutFile::write_all(const void* bytes, std::size_t len) {
  return write_fully(fd_, bytes, len, -1);
}

bool OutFile::write_at(const void* bytes, std::size_t len, long long at) {
  if (at < 0) {
    errno = EINVAL;
    return false;
  }
  return write_fully(fd_, bytes, len, at);
}

void OutFile::expect(long long len) {
#if defined(__linux__)
  if (fd_ >= 0 && len > 0) {
    (void)fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, len);
  }
#else
  (void)len;
#endif
}

bool OutFile::restart() {
  return ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0;
}

bool OutFile::commit(std::string& why) {
  if (fd_ < 0) {
    why = "not open";
    return false;
  }
  if (temp_.empty()) {
    const bool linked = pc::link_unnamed(fd_, target_.string(), why);
    if (close(fd_) != 0 && linked) {
      why = reason(errno);  // the name is in place, but the last bytes may not be
      fd_ = -1;
      return false;
    }
    fd_ = -1;
    return linked;
  }
  if (close(fd_) != 0) {
    fd_ = -1;
    why = reason(errno);
    discard();
    return false;
  }
  fd_ = -1;
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    why = reason(errno);
    discard();
    return false;
  }
  temp_.clear();
  unwatch();
  return true;
}

void OutFile::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
    unwatch();
  }
}

std::string cannot_write(const std::string& path, const std::string& why) {
  std::string s = path;
  s += ": cannot write";
  if (!why.empty()) {
    s += ": ";
    s += why;
  }
  return s;
}

std::string os_reason(int err) {
  return err != 0 ? std::string(std::strerror(err)) : std::string();
}
