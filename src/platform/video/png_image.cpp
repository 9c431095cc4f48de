/*
 * Encodes the picture to PNG wholly in memory and only then hands the bytes to write_whole_file,
 * so a libpng failure leaves the target untouched.
 */
#include "png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "whole_file.h"

namespace pc {

namespace {

// libpng calls this with successive pieces of its output; the io pointer is the vector that encode
// passed to png_set_write_fn.
void append(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}

void no_flush(png_structp /*png*/) {}

// The picture's PNG bytes; false when libpng fails.
bool encode(const uint32_t* rgb, int w, int h, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
  // A libpng error jumps back to this point. row is built before it, so it is still alive after
  // the jump and the return frees it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      // 0x123456 becomes the bytes 0x12, 0x34, 0x56; the casts drop the higher bits, so the
      // pixel's top byte has no effect.
      row[static_cast<std::size_t>(x) * 3 + 0] = static_cast<png_byte>(src[x] >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_png_rgb(const std::string& path, const uint32_t* rgb, int w, int h) {
  // Negative sizes must stop here: the unsigned casts in encode would turn them into huge ones.
  if (!rgb || w <= 0 || h <= 0) return false;
  std::vector<uint8_t> bytes;
  std::string why;
  // Whole or not at all: a full disk leaves the picture that was there.
  return encode(rgb, w, h, bytes) && write_whole_file(path, bytes.data(), bytes.size(), why);
}

}  // namespace pc
