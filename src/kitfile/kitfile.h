// Kit files (.KIT): the instrument records of the storage block on their own (the marker, the
// instrument records one after another, the end byte), read as untrusted input and checked
// whole, written back, and put into a program image in place of the built-in instruments.
// Plain C++: no part of the PC, the program or a command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kitfile {

// clang-format off
inline constexpr int         MAX_INSTRUMENTS = 31;  // the instrument table's slots
inline constexpr std::size_t MAX_NAME        = 9;   // characters, without the NUL
inline constexpr uint32_t    SAMPLE_RATE     = 10000;
inline constexpr std::size_t MARKER_BYTES    = 9;   // "[KITDAT]" and its NUL
inline constexpr std::size_t VOC_FRAME       = 34;  // header 26, block head 4, rate, packing
                                                    // bytes and the terminator less one sample
inline constexpr std::size_t VOC_OVERHEAD    = 33;  // everything in a voice file but samples
inline constexpr std::size_t MAX_PAYLOAD     = 0xFFFF;
// clang-format on

struct Instrument {
  uint8_t key = 0;               // General MIDI key, 0 to 127
  std::string name;              // 1 to 9 characters
  std::vector<uint8_t> samples;  // unsigned 8-bit at 10,000 a second, every one of the recording
};

struct Kit {
  std::vector<Instrument> instruments;  // in the order the program lists them
};

// The most samples a record holds for a name of `name_len` characters: the record's 16-bit
// length counts the name, its NUL and the whole voice file.
constexpr std::size_t max_samples(std::size_t name_len) {
  return MAX_PAYLOAD - (name_len + 1) - VOC_OVERHEAD;
}
// The largest kit file: 31 records of the longest payload, the marker and the end byte.
inline constexpr std::size_t MAX_FILE_BYTES =
    MARKER_BYTES + MAX_INSTRUMENTS * (4 + MAX_PAYLOAD) + 1;

// Whether the bytes begin with the kit marker (a kit, sound or not).
bool has_marker(const uint8_t* bytes, std::size_t len);

// A kit file's bytes, checked whole. False, with the reason in `why`, for anything but the
// marker, 1 to 31 instrument records in the storage block's layout (each a name of 1 to 9
// characters without control characters or double quotes, a key from 0 to 127 that no other
// record has, and the one voice-file layout the kernel plays: 10,000 samples a second, 8-bit
// unsigned, one sound-data block, at least one sample) and the end byte, with nothing after it.
bool read_kit(const uint8_t* bytes, std::size_t len, Kit& out, std::string& why);

// The same checks without taking the samples out.
bool check_kit_bytes(const uint8_t* bytes, std::size_t len, std::string& why);

// The instruments of a storage block that also holds drum programs (the built-in one), read
// with the same checks; its programs are skipped.
bool read_block_instruments(const uint8_t* block, std::size_t len, Kit& out, std::string& why);

// A kit file at `path`: refused without reading it when it is not an ordinary file or is
// larger than any kit can be.
bool read_kit_file(const std::string& path, Kit& out, std::string& why);

// The bytes of the file at `path` as read_kit_file takes them: `room` is asked once for a place
// of the file's size, which then holds the whole file. False, with the reason, for anything
// that is not an ordinary file of at most MAX_FILE_BYTES read whole.
bool read_kit_file_bytes(const std::string& path,
                         const std::function<uint8_t*(std::size_t size, std::string& why)>& room,
                         std::size_t& len, std::string& why);

// Whether the kit can be written as a file: the checks of read_kit on the instruments.
bool check_kit(const Kit& kit, std::string& why);

// The bytes of a kit file; the kit must pass check_kit.
std::vector<uint8_t> kit_bytes(const Kit& kit);

// The record of one instrument: type 2, key, length, name, NUL, voice file.
void append_instrument(std::vector<uint8_t>& block, const Instrument& inst);

// The drum-program records of `builtin` (the built-in storage block), in its order; false when
// it is not a sound block.
bool program_records(const uint8_t* builtin, std::size_t len, std::vector<uint8_t>& out,
                     std::string& why);

// A program image: the marker, the drum-program records of `builtin` (the built-in storage
// block) in its order, the kit's instrument records, the end byte. False when `builtin` is not
// a sound block.
bool program_image(const uint8_t* builtin, std::size_t len, const Kit& kit,
                   std::vector<uint8_t>& image, std::string& why);

// The General MIDI percussion name of a key (35 to 81), else null.
const char* gm_percussion_name(int key);

}  // namespace kitfile
