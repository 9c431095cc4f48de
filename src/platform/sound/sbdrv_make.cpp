// Writes the developer kit's two driver files into a directory: CT-VOICE.DRV and AUXDRV.DRV.
#include <cstdio>
#include <string>

#include "sbkit.h"

// Exit code 2 means wrong usage, 1 a file that could not be written, 0 that both are there.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sbdrv_make DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    SbDriver driver;
  } files[] = {{"CT-VOICE.DRV", SbDriver::Voice}, {"AUXDRV.DRV", SbDriver::Aux}};
  for (const auto& f : files) {
    const std::string path = dir + "/" + f.name;
    const std::string image = sbkit_driver_image(f.driver);
    // Binary mode, because the image holds its own CR LF and a 1Ah byte that text mode may alter
    // on some systems.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size() ||
        std::fclose(out) != 0) {
      std::fprintf(stderr, "sbdrv_make: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
