#include "kit_choice.h"

#include <utility>
#include <vector>

#include "datastorage.h"
#include "grvkern.h"

namespace kitfile {

namespace {

// The image the kernel points into for the whole run; never freed.
std::vector<uint8_t>* image = nullptr;
Kit* chosen = nullptr;
Kit* builtin = nullptr;

// The image of a kit already checked, handed to the kernel.
bool attach(Kit kit, std::string& why) {
  std::vector<uint8_t> made;
  if (!program_image(datastorage, datastorage_len, kit, made, why)) {
    return false;
  }
  if (image == nullptr) {
    image = new std::vector<uint8_t>;
    chosen = new Kit;
  }
  *image = std::move(made);
  *chosen = std::move(kit);
  kit_attach(image->data(), static_cast<uint32_t>(image->size()));
  return true;
}

}  // namespace

bool use_kit(const Kit& kit, std::string& why) {
  return check_kit(kit, why) && attach(kit, why);
}

bool use_kit_bytes(const uint8_t* bytes, std::size_t len, std::string& why) {
  Kit kit;
  return read_kit(bytes, len, kit, why) && attach(std::move(kit), why);
}

bool use_kit_file(const std::string& path, std::string& why) {
  Kit kit;
  return read_kit_file(path, kit, why) && attach(std::move(kit), why);
}

bool own_kit_in_use() {
  return chosen != nullptr;
}

const Kit& kit_in_use() {
  if (chosen != nullptr) {
    return *chosen;
  }
  if (builtin == nullptr) {
    builtin = new Kit;
    std::string why;
    read_block_instruments(datastorage, datastorage_len, *builtin, why);
  }
  return *builtin;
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
