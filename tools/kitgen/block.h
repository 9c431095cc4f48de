// The built-in storage block: marker, the three drum programs, the 17 instruments, end byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kitgen {

inline constexpr uint8_t kRecordProgram = 1;
inline constexpr uint8_t kRecordInstrument = 2;

// Program sources in `data_dir`, in the order of their keys (intro, default, farewell).
inline constexpr const char* kProgramSources[] = {"intro.grid", "default.grid", "bye.grid"};

// One record: type, key, 16-bit length, payload.
void append_record(std::vector<uint8_t>& block, uint8_t type, uint8_t key,
                   const std::vector<uint8_t>& payload);

// The instrument payload: name, NUL, VOC image.
std::vector<uint8_t> instrument_payload(const char* name, const std::vector<uint8_t>& samples);

// Reads the program sources from data_dir; throws on a missing or faulty source.
std::vector<uint8_t> build_block(const std::string& data_dir);

// The block as a C++ source defining datastorage and datastorage_len.
std::string block_source(const std::vector<uint8_t>& block);

}  // namespace kitgen
