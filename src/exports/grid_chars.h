// The characters of a text grid, shared by the compiler and the printer: the pattern view's
// volume characters (code page 437) and their Unicode forms, and the escapes of quoted names.
#pragma once

#include <cstdint>
#include <string>

namespace kitgen {

// clang-format off
inline constexpr int kEmptyChar  = 249;  // the pattern view's empty cell
inline constexpr int kLightChar  = 176;  // ░
inline constexpr int kMediumChar = 177;  // ▒
inline constexpr int kDarkChar   = 178;  // ▓
inline constexpr int kFullChar   = 219;  // █
// A hit of volume 0, which the pattern view shows as an empty cell but a drum file can hold.
inline constexpr int kZeroCell   = '0';
// clang-format on

// The pattern view's volume character for a volume, by the code page 437 code.
inline int volchar(int vol) {
  static const int volstr[] = {kEmptyChar, kLightChar, kMediumChar, kDarkChar};
  if (vol >= 127) return kFullChar;
  if (vol > 0 && vol < 32) return kLightChar;
  return volstr[(vol + 1) / 32];
}

// The volume a cell's character stands for when no exact volume is given.
inline int default_volume(int ch) {
  switch (ch) {
    case kZeroCell:
      return 0;
    case kLightChar:
      return 31;
    case kMediumChar:
      return 63;
    case kDarkChar:
      return 95;
    default:
      return 127;
  }
}

// The cell of a hit of volume `vol`: UTF-8 of its volume character, or "0".
inline const char* cell_text(int vol) {
  if (vol == 0) return "0";
  switch (volchar(vol)) {
    case kLightChar:
      return "\u2591";
    case kMediumChar:
      return "\u2592";
    case kDarkChar:
      return "\u2593";
    default:
      return "\u2588";
  }
}

// Field bytes as a quoted name: printable ASCII as it is, '"' and '\' escaped, every other byte
// (a NUL inside the field included) as \xHH; trailing NULs are the field's padding and left out.
inline std::string quote_name(const char* field, size_t len) {
  while (len > 0 && field[len - 1] == '\0') --len;
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "\"";
  for (size_t i = 0; i < len; ++i) {
    const auto b = static_cast<unsigned char>(field[i]);
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else {
      s += "\\x";
      s += hex[b >> 4];
      s += hex[b & 15];
    }
  }
  return s + "\"";
}

}  // namespace kitgen
