#include "kit_choice.h"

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

void use_builtin_kit() {
  kit_attach(datastorage, datastorage_len);
  current_image().reset();
}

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
  // The file is read straight into its place in the image.
  Image img;
  std::size_t len = 0;
  const auto room = [&img](std::size_t size, std::string& reason) -> uint8_t* {
    return make_room(size, img, reason) ? img.kit() : nullptr;
  };
  return read_kit_file_bytes(path, room, len, why) && attach(img, len, why);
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
