#include <climits>
#include <filesystem>

#include "dos_services.h"
#include "dosio.h"

namespace fs = std::filesystem;

namespace pc {

Dos::Handle* Dos::handle(int h) {
  if (h < FIRST_HANDLE || h >= HANDLES) return nullptr;
  Handle& entry = handles_[static_cast<std::size_t>(h)];
  return entry.file ? &entry : nullptr;
}

int Dos::store(std::FILE* f) {
  if (!f) return -1;
  for (int h = FIRST_HANDLE; h < HANDLES; ++h) {
    Handle& entry = handles_[static_cast<std::size_t>(h)];
    if (!entry.file) {
      entry = Handle{f};
      return h;
    }
  }
  std::fclose(f);  // too many open files
  return -1;
}

int Dos::open_files() const {
  int n = 0;
  for (const Handle& h : handles_) n += h.file != nullptr;
  return n;
}

int Dos::open(const char* path, int access) {
  const auto host = host_path(path);
  std::error_code ec;
  if (!host || !fs::is_regular_file(*host, ec)) return -1;
  const int mode = access & 3;
  if (mode > DOS_RDWR) return -1;
  return store(std::fopen(host->c_str(), mode == DOS_RDONLY ? "rb" : "r+b"));
}

int Dos::create(const char* path) {
  const auto host = host_path(path);
  std::error_code ec;
  if (!host || fs::is_directory(*host, ec)) return -1;
  return store(std::fopen(host->c_str(), "w+b"));
}

int Dos::read(int h, void* buffer, unsigned bytes) {
  Handle* f = handle(h);
  if (!f || (!buffer && bytes)) return -1;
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
  if (!f || (!buffer && bytes)) return -1;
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
  if (!f) return -1;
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
