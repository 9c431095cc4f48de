#include "kit_choice.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "datastorage.h"
#include "grvkern.h"

namespace kitfile {

namespace {

// The image the kernel points into, kept until another one takes its place.
std::unique_ptr<uint8_t[]>& current_image() {
  static auto* kept = new std::unique_ptr<uint8_t[]>;
  return *kept;
}

// An image with room for the kit file's bytes behind the built-in programs' records: the file
// is read (or copied) straight to its place, its marker where the programs' records end, so its
// records follow them and its end byte ends the image. Nothing is copied twice.
struct Image {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t len = 0;
  std::vector<uint8_t> programs;
  uint8_t* kit() const { return bytes.get() + programs.size(); }
};

bool make_room(std::size_t kit_len, Image& img, std::string& why) {
  if (!program_records(datastorage, datastorage_len, img.programs, why)) {
    return false;
  }
  img.len = img.programs.size() + kit_len;
  // Left as it comes: every byte is written before the kernel reads one.
  img.bytes.reset(new uint8_t[img.len]);
  return true;
}

// The kit's bytes in place and checked: the marker and the programs' records before its
// records, and the kernel handed the image.
bool attach(Image& img, std::size_t kit_len, std::string& why) {
  if (!check_kit_bytes(img.kit(), kit_len, why)) {
    return false;
  }
  std::memcpy(img.bytes.get() + MARKER_BYTES, img.programs.data(), img.programs.size());
  std::memcpy(img.bytes.get(), "[KITDAT]", MARKER_BYTES);
  kit_attach(img.bytes.get(), static_cast<uint32_t>(img.len));
  current_image() = std::move(img.bytes);
  return true;
}

}  // namespace

bool use_kit_bytes(const uint8_t* bytes, std::size_t len, std::string& why) {
  Image img;
  if (len > MAX_FILE_BYTES) {
    why = "too large for a kit (" + std::to_string(len) + " bytes, at most " +
          std::to_string(MAX_FILE_BYTES) + ")";
    return false;
  }
  if (!make_room(len, img, why)) {
    return false;
  }
  if (len > 0) {
    std::memcpy(img.kit(), bytes, len);
  }
  return attach(img, len, why);
}

bool use_kit(const Kit& kit, std::string& why) {
  if (!check_kit(kit, why)) {
    return false;
  }
  const std::vector<uint8_t> bytes = kit_bytes(kit);
  return use_kit_bytes(bytes.data(), bytes.size(), why);
}

bool use_kit_file(const std::string& path, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = "no such file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not an ordinary file";
    return false;
  }
  const auto size = static_cast<unsigned long long>(st.st_size);
  if (size > MAX_FILE_BYTES) {
    why = "too large for a kit (" + std::to_string(size) + " bytes, at most " +
          std::to_string(MAX_FILE_BYTES) + ")";
    return false;
  }
  Image img;
  if (!make_room(static_cast<std::size_t>(size), img, why)) {
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = "cannot be read";
    return false;
  }
  const std::size_t got = std::fread(img.kit(), 1, static_cast<std::size_t>(size), f);
  const bool more = std::fgetc(f) != EOF;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    why = "cannot be read";
    return false;
  }
  if (got != size || more) {
    why = "changed while it was read";
    return false;
  }
  return attach(img, got, why);
}

std::string use_kit_named(const char* value, const std::string& found) {
  if (value == nullptr || value[0] == '\0') {
    return "";
  }
  std::string why;
  if (!use_kit_file(found.empty() ? std::string(value) : found, why)) {
    return "kit " + std::string(value) + ": " + why;
  }
  return "";
}

}  // namespace kitfile
