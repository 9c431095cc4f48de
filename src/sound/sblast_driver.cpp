// Loading a card driver: from the current directory, else from the SOUND directory's DRV folder,
// into memory of its own that starts a segment.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dosmem.h"
#include "sblast_internal.h"

namespace {

// A DOS path as the host names it (interim: drive C: is the root, backslashes separate).
std::string host_path(const char* dos) {
  std::string p(dos);
  if (p.size() >= 2 && p[1] == ':') p = p.substr(2);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

bool exists(const char* path) {
  std::FILE* f = std::fopen(host_path(path).c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

int load_sbdriver(const char* driver_fn, uint8_t** driver_ptr) {
  char driver_path[100];
  const char* name = driver_fn;
  if (!exists(driver_fn)) {
    sounddir = std::getenv("SOUND");
    if (sounddir == nullptr) return 14;
    // A SOUND value too long for the path is refused like a missing file.
    const int n = std::snprintf(driver_path, sizeof driver_path, "%s\\DRV\\%s", sounddir, driver_fn);
    if (n < 0 || n >= static_cast<int>(sizeof driver_path)) return 6;
    if (!exists(driver_path)) return 6;
    name = driver_path;
  }
  std::FILE* f = std::fopen(host_path(name).c_str(), "rb");
  if (f == nullptr) return 7;
  std::fseek(f, 0, SEEK_END);
  const auto driver_len = static_cast<uint16_t>(std::ftell(f));
  std::fseek(f, 0, SEEK_SET);
  uint8_t* block = pc_dgroup_alloc(std::size_t{driver_len} + 30);
  if (block == nullptr) {
    std::fclose(f);
    return 9;
  }
  uint8_t* image = block + 16 - (pc_physical(block) & 15);
  const std::size_t got = std::fread(image, 1, std::size_t{driver_len} + 4, f);
  std::fclose(f);
  if (got != driver_len) return 8;
  *driver_ptr = image;
  return 100;
}
