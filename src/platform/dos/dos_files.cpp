#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>

#include "dos_services.h"
#include "dosio.h"

namespace fs = std::filesystem;

namespace pc {

namespace {

// What DOS says where the host found no entry: the file, or already the directory, is missing.
int missing(const std::string& host) {
  struct stat st {};
  const fs::path dir = fs::path(host).parent_path();
  return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
             ? DOSERR_FILE_NOT_FOUND
             : DOSERR_PATH_NOT_FOUND;
}

int dos_error_of(int host_errno, const std::string& host) {
  switch (host_errno) {
    case ENOENT:
      return missing(host);
    case ENOTDIR:
      return DOSERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return DOSERR_TOO_MANY_FILES;
    case EEXIST:
      return DOSERR_FILE_EXISTS;
    default:
      return DOSERR_ACCESS_DENIED;
  }
}

// The read-only attribute, as the directory search reports it.
bool read_only(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

}  // namespace

int Dos::fail(int code) {
  error_ = code;
  return -1;
}

Dos::Handle* Dos::handle(int h) {
  if (h < FIRST_HANDLE || h >= HANDLES) return nullptr;
  Handle& entry = handles_[static_cast<std::size_t>(h)];
  return entry.file ? &entry : nullptr;
}

int Dos::store(std::FILE* f) {
  if (!f) return fail(DOSERR_ACCESS_DENIED);
  for (int h = FIRST_HANDLE; h < HANDLES; ++h) {
    Handle& entry = handles_[static_cast<std::size_t>(h)];
    if (!entry.file) {
      entry = Handle{f, false, {}};
      return h;
    }
  }
  std::fclose(f);
  return fail(DOSERR_TOO_MANY_FILES);
}

int Dos::store(int fd, const char* mode, const std::string& host) {
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) {
    ::close(fd);
    return fail(DOSERR_ACCESS_DENIED);
  }
  const int h = store(f);
  if (h >= 0) handles_[static_cast<std::size_t>(h)].host = host;
  return h;
}

bool Dos::handle_free() const {
  for (int h = FIRST_HANDLE; h < HANDLES; ++h)
    if (!handles_[static_cast<std::size_t>(h)].file) return true;
  return false;
}

// Opens without waiting (a pipe or a terminal would wait for the other side) and keeps the
// descriptor only when it is an ordinary file; then it reads and writes as files do.
int Dos::open_ordinary(const std::string& host, int flags) {
  const int fd = ::open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return fail(dos_error_of(errno, host));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(DOSERR_ACCESS_DENIED);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void Dos::touched(const std::string& host) {
  const fs::path dir = fs::path(host).parent_path();
  changed_dirs_.insert(dir.empty() ? std::string(".") : dir.string());
}

bool Dos::sync(int fd, const std::string& host) {
  if (sync_watch_ && !sync_watch_(host)) return false;
  return ::fsync(fd) == 0;
}

int Dos::open_files() const {
  int n = 0;
  for (const Handle& h : handles_) n += h.file != nullptr;
  return n;
}

int Dos::open(const char* path, int access) {
  const auto host = host_path(path);
  if (!host) return fail(DOSERR_PATH_NOT_FOUND);
  const int mode = access & 3;
  if (mode > DOS_RDWR) return fail(DOSERR_INVALID_ACCESS);
  // Judged before opening: opening a device can be felt.
  struct stat st {};
  if (::stat(host->c_str(), &st) != 0) return fail(dos_error_of(errno, *host));
  if (!S_ISREG(st.st_mode) || (mode != DOS_RDONLY && read_only(st)))
    return fail(DOSERR_ACCESS_DENIED);
  static constexpr int FLAGS[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  static constexpr const char* MODES[3] = {"rb", "wb", "r+b"};  // fdopen never truncates
  const int fd = open_ordinary(*host, FLAGS[mode]);
  return fd < 0 ? -1 : store(fd, MODES[mode], *host);
}

int Dos::create(const char* path) {
  const auto host = host_path(path);
  if (!host) return fail(DOSERR_PATH_NOT_FOUND);
  struct stat st {};
  if (::stat(host->c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || read_only(st)))
    return fail(DOSERR_ACCESS_DENIED);
  if (!handle_free()) return fail(DOSERR_TOO_MANY_FILES);
  const int fd = open_ordinary(*host, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0) return -1;
  touched(*host);
  return store(fd, "w+b", *host);
}

int Dos::create_new(const char* path) {
  const auto host = host_path(path);
  if (!host) return fail(DOSERR_PATH_NOT_FOUND);
  if (!handle_free()) return fail(DOSERR_TOO_MANY_FILES);
  // Exclusive: an existing name of any kind, a dangling link too, stays as it is.
  const int fd = open_ordinary(*host, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) return -1;
  touched(*host);
  return store(fd, "w+b", *host);
}

int Dos::commit(int h) {
  Handle* f = handle(h);
  if (!f) return fail(DOSERR_INVALID_HANDLE);
  if (std::fflush(f->file) != 0 || !sync(::fileno(f->file), f->host))
    return fail(DOSERR_WRITE_FAULT);
  return 0;
}

int Dos::unlink(const char* path) {
  const auto host = host_path(path);
  if (!host) return fail(DOSERR_PATH_NOT_FOUND);
  struct stat st {};
  if (::stat(host->c_str(), &st) != 0) return fail(dos_error_of(errno, *host));
  if (!S_ISREG(st.st_mode) || read_only(st)) return fail(DOSERR_ACCESS_DENIED);
  if (::unlink(host->c_str()) != 0) return fail(dos_error_of(errno, *host));
  touched(*host);
  return 0;
}

int Dos::rename(const char* from, const char* to) {
  const auto a = host_path(from);
  const auto b = host_path(to);
  if (!a || !b) return fail(DOSERR_PATH_NOT_FOUND);
  struct stat st {};
  if (::lstat(a->c_str(), &st) != 0) return fail(dos_error_of(errno, *a));
  if (::lstat(b->c_str(), &st) == 0) return fail(DOSERR_ACCESS_DENIED);
  if (::rename(a->c_str(), b->c_str()) != 0) return fail(dos_error_of(errno, *b));
  touched(*a);
  touched(*b);
  return 0;
}

int Dos::replace(const char* from, const char* to) {
  const auto a = host_path(from);
  const auto b = host_path(to);
  if (!a || !b) return fail(DOSERR_PATH_NOT_FOUND);
  struct stat st {};
  if (::lstat(a->c_str(), &st) != 0) return fail(dos_error_of(errno, *a));
  if (!S_ISREG(st.st_mode)) return fail(DOSERR_ACCESS_DENIED);
  // What DOS would refuse to open for writing is not replaced either.
  struct stat old {};
  const bool replacing = ::stat(b->c_str(), &old) == 0;
  if (replacing && (!S_ISREG(old.st_mode) || read_only(old))) return fail(DOSERR_ACCESS_DENIED);
  if (replacing) {
    // The file keeps its permissions, and its group where the host lets the owner give it.
    // Its owner where the host lets one be given (to root), else its group where the owner is
    // in it; otherwise the new file keeps the saver's.
    if (::chown(a->c_str(), old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] const int group = ::chown(a->c_str(), static_cast<uid_t>(-1), old.st_gid);
    }
    [[maybe_unused]] const int mode =
        ::chmod(a->c_str(), old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID));
  }
  if (::rename(a->c_str(), b->c_str()) != 0) return fail(dos_error_of(errno, *b));
  touched(*a);
  touched(*b);
  return 0;
}

bool Dos::disk_reset() {
  bool all = true;
  for (Handle& h : handles_)
    if (h.file) all = std::fflush(h.file) == 0 && sync(::fileno(h.file), h.host) && all;
  for (const std::string& dir : changed_dirs_) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      all = errno == ENOENT && all;  // a directory removed since holds nothing to flush
      continue;
    }
    all = sync(fd, dir) && all;
    ::close(fd);
  }
  changed_dirs_.clear();
  return all;
}

int Dos::lock(int h) {
  Handle* f = handle(h);
  if (!f) return fail(DOSERR_INVALID_HANDLE);
  // An open file's own lock (not the process's): two saves in one process exclude each other too.
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  constexpr int SET_LOCK = F_OFD_SETLK;
#else
  constexpr int SET_LOCK = F_SETLK;  // a host without open-file locks: the process's own
#endif
  if (::fcntl(::fileno(f->file), SET_LOCK, &region) == 0) return 0;
  return fail(errno == EACCES || errno == EAGAIN ? DOSERR_LOCK_VIOLATION : DOSERR_ACCESS_DENIED);
}

std::optional<std::string> Dos::link_target(const char* path) {
  if (!path) return std::nullopt;
  std::string dos = path;
  for (int hops = 0; hops <= 40; ++hops) {
    const auto host = host_path(dos.c_str());
    if (!host) break;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(*host, ec))) return dos;
    const fs::path to = fs::read_symlink(*host, ec);
    if (ec || to.empty()) break;
    if (to.is_absolute()) {
      dos = dos_form(to.string());
    } else {
      // Relative to the link's own directory, as the host reads it.
      const std::size_t cut = dos.find_last_of("\\/:");
      std::string rel = to.string();
      std::replace(rel.begin(), rel.end(), '/', '\\');
      dos.erase(cut == std::string::npos ? 0 : cut + 1);
      dos += rel;
    }
  }
  fail(DOSERR_PATH_NOT_FOUND);  // a loop of links, or one that names no drive of this PC
  return std::nullopt;
}

int Dos::read(int h, void* buffer, unsigned bytes) {
  Handle* f = handle(h);
  if (!f) return fail(DOSERR_INVALID_HANDLE);
  if (!buffer && bytes) return -1;
  if (bytes > INT_MAX) bytes = INT_MAX;
  if (f->last_write) std::fseek(f->file, 0, SEEK_CUR);  // between writing and reading
  f->last_write = false;
  const std::size_t n = std::fread(buffer, 1, bytes, f->file);
  if (n < bytes && std::ferror(f->file)) {
    std::clearerr(f->file);
    return -1;
  }
  return static_cast<int>(n);
}

int Dos::write(int h, const void* buffer, unsigned bytes) {
  if (h == 1 || h == 2) {  // the console
    std::FILE* out = h == 1 ? stdout : stderr;
    return static_cast<int>(std::fwrite(buffer, 1, bytes, out));
  }
  Handle* f = handle(h);
  if (!f) return fail(DOSERR_INVALID_HANDLE);
  if (!buffer && bytes) return -1;
  if (bytes > INT_MAX) bytes = INT_MAX;
  if (!f->last_write) std::fseek(f->file, 0, SEEK_CUR);
  f->last_write = true;
  const std::size_t n = std::fwrite(buffer, 1, bytes, f->file);
  if (n < bytes) {
    std::clearerr(f->file);
    return n == 0 ? -1 : static_cast<int>(n);
  }
  return static_cast<int>(n);
}

int Dos::close(int h) {
  Handle* f = handle(h);
  if (!f) return fail(DOSERR_INVALID_HANDLE);
  const int r = std::fclose(f->file);
  *f = Handle{};
  return r == 0 ? 0 : -1;
}

long Dos::seek(int h, long offset, int whence) {
  Handle* f = handle(h);
  if (!f || whence < 0 || whence > 2) return -1;
  static constexpr int WHENCE[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (std::fseek(f->file, offset, WHENCE[whence]) != 0) return -1;
  return std::ftell(f->file);
}

long Dos::length(int h) {
  Handle* f = handle(h);
  if (!f) return -1;
  const long at = std::ftell(f->file);
  if (at < 0 || std::fseek(f->file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f->file);
  std::fseek(f->file, at, SEEK_SET);
  return end;
}

}  // namespace pc
