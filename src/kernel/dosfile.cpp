#include "dosfile.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "loadfile.h"

namespace fs = std::filesystem;

namespace {

long write_limit = -1;
long written = 0;
std::string save_temp;    // host path of the temporary file of the save in progress
std::string save_target;  // host path it replaces

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// DOS path to host path. Drive C: is the host's root, its current directory the host's; a
// component that does not exist as written is matched without regard to case. Empty when the
// path names another drive.
std::string host_path(const char* dos) {
  if (dos == nullptr || dos[0] == '\0') {
    return {};
  }
  std::string p = dos;
  std::string out;
  if (p.size() >= 2 && p[1] == ':') {
    if (std::toupper(static_cast<unsigned char>(p[0])) != 'C') {
      return {};
    }
    p.erase(0, 2);
  }
  for (char& c : p) {
    if (c == '\\') {
      c = '/';
    }
  }
  fs::path built = !p.empty() && p[0] == '/' ? fs::path("/") : fs::path();
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string::npos) {
      end = p.size();
    }
    const std::string part = p.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      continue;
    }
    fs::path next = built / part;
    std::error_code ec;
    if (!fs::exists(next, ec) && part != "." && part != "..") {
      const fs::path dir = built.empty() ? fs::path(".") : built;
      for (fs::directory_iterator it(dir, ec), e; !ec && it != e; it.increment(ec)) {
        if (same_name(it->path().filename().string(), part)) {
          next = built / it->path().filename();
          break;
        }
      }
    }
    built = next;
  }
  return built.string();
}

}  // namespace

DOSFILE* dosf_open(const char* path) {
  const std::string host = host_path(path);
  if (host.empty()) {
    return nullptr;
  }
  std::error_code ec;
  if (fs::is_directory(host, ec)) {
    return nullptr;
  }
  return std::fopen(host.c_str(), "rb");
}

uint32_t dosf_read(DOSFILE* f, void* dst, uint32_t n) {
  return static_cast<uint32_t>(std::fread(dst, 1, n, f));
}

uint32_t dosf_write(DOSFILE* f, const void* src, uint32_t n) {
  uint32_t allowed = n;
  if (write_limit >= 0) {
    const long room = write_limit > written ? write_limit - written : 0;
    if (static_cast<long>(allowed) > room) {
      allowed = static_cast<uint32_t>(room);
    }
  }
  const auto done = static_cast<uint32_t>(std::fwrite(src, 1, allowed, f));
  written += done;
  return done;
}

void dosf_close(DOSFILE* f) {
  std::fclose(f);
}

DOSFILE* dosf_begin_save(const char* path) {
  char temp[MAXPATH];
  default_filename(".$$$", path, temp);
  save_target = host_path(path);
  save_temp = host_path(temp);
  if (save_target.empty() || save_temp.empty()) {
    return nullptr;
  }
  std::error_code ec;
  if (fs::is_directory(save_target, ec)) {
    return nullptr;
  }
  written = 0;
  return std::fopen(save_temp.c_str(), "wb");
}

int dosf_end_save(DOSFILE* f, int ok) {
  if (std::fflush(f) != 0 || std::ferror(f) != 0) {
    ok = 0;
  }
  if (std::fclose(f) != 0) {
    ok = 0;
  }
  if (ok && std::rename(save_temp.c_str(), save_target.c_str()) != 0) {
    ok = 0;
  }
  if (!ok) {
    std::remove(save_temp.c_str());
  }
  return ok ? 1 : 0;
}

void dosf_limit_writes(long bytes) {
  write_limit = bytes;
}
