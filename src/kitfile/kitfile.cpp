/*
 * Reads, checks and writes kits: a marker, records one after another and an end byte. A single
 * walk does the reading for all the public readers, which differ in two flags: whether
 * drum-program records are accepted and whether samples are copied out. The first fault ends the
 * walk with its reason in `why`. Writing goes through append_instrument, and check_kit judges a
 * kit by writing it and reading it back, so reader and writer must change together. Nothing is
 * kept between calls; the file reader gets its memory from the caller.
 */
#include "kitfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace kitfile {

namespace {

// clang-format off
constexpr char     MARKER[]        = "[KITDAT]";
// The end byte stands alone. Each other record opens with four bytes: type, key and a 16-bit
// payload length, low byte first.
constexpr uint8_t  REC_END         = 0;
constexpr uint8_t  REC_PROGRAM     = 1;
constexpr uint8_t  REC_INSTRUMENT  = 2;
constexpr uint8_t  VOC_SOUND_DATA  = 1;
constexpr uint8_t  TIME_CONSTANT   = 156;  // 256 - 1,000,000 / 10,000
constexpr uint8_t  PACK_UNSIGNED_8 = 0;
constexpr std::size_t VOC_HEADER   = 26;
constexpr std::size_t VOC_SAMPLES  = 32;   // header, block head, time constant, packing
// The one voice-file header the kernel plays: the title, 0x1A, header size 26, version 1.10,
// check word 0x1129.
constexpr uint8_t VOC_HEAD[VOC_HEADER] = {
  'C','r','e','a','t','i','v','e',' ','V','o','i','c','e',' ','F','i','l','e',
  0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11};
// clang-format on

uint16_t le16(const uint8_t* p) {
  // Low byte first: 0x34 0x12 gives 0x1234. The caller must know that two bytes are there.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The index counts instruments from 0, leaving out drum programs; the offset counts from the first
// byte of the marker.
std::string at_text(std::size_t index, std::size_t off) {
  return "instrument " + std::to_string(index) + " (byte " + std::to_string(off) + ")";
}

bool name_ok(const uint8_t* name, std::size_t len, std::string& why) {
  if (len == 0) {
    why = "an empty name";
    return false;
  }
  if (len > MAX_NAME) {
    why = "the name \"" + std::string(reinterpret_cast<const char*>(name), len) + "\" has " +
          std::to_string(len) + " characters, more than 9";
    return false;
  }
  for (std::size_t i = 0; i < len; ++i) {
    // The bytes are unsigned, so characters from 0x80 up pass; with signed ones they would fall
    // below 0x20 and be refused.
    if (name[i] < 0x20 || name[i] == '"') {
      why = "the name holds a control character or a double quote";
      return false;
    }
  }
  return true;
}

// One instrument's payload: name, NUL, the voice file in the one layout the kernel plays.
bool read_payload(const uint8_t* p, std::size_t length, Instrument& out, bool copy,
                  std::string& why) {
  // The search stops at the record's length, so a name without its NUL can't run into the next
  // record. A payload of length 0 is refused here too.
  const void* nul = std::memchr(p, 0, length);
  if (nul == nullptr) {
    why = "the name has no NUL inside the record";
    return false;
  }
  const auto name_len = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - p);
  if (!name_ok(p, name_len, why)) {
    return false;
  }
  out.name.assign(reinterpret_cast<const char*>(p), name_len);
  const uint8_t* voc = p + name_len + 1;
  const std::size_t voc_len = length - name_len - 1;
  const std::string who = " of \"" + out.name + "\"";
  // This must come before the fixed offsets below: 34 bytes cover everything up to voc[31], one
  // sample and the terminator.
  if (voc_len < VOC_FRAME) {
    why = "the voice file" + who + " is " + std::to_string(voc_len) +
          " bytes, too short for one sample (34)";
    return false;
  }
  if (std::memcmp(voc, VOC_HEAD, VOC_HEADER) != 0) {
    why = "the voice file" + who +
          " does not have the expected header (\"Creative Voice File\", 1Ah, size 26, version "
          "1.10, check word 1129h)";
    return false;
  }
  if (voc[VOC_HEADER] != VOC_SOUND_DATA) {
    why = "the voice file" + who + " does not begin with a sound-data block (type 1)";
    return false;
  }
  const uint32_t block_len = voc[27] | (voc[28] << 8) | (static_cast<uint32_t>(voc[29]) << 16);
  // The block's length counts the time constant, the packing byte and the samples, but not its own
  // four-byte head or the terminator. With 100 samples the voice file has 133 bytes, and 133 - 26
  // - 4 - 1 = 102.
  const std::size_t expected = voc_len - VOC_HEADER - 4 - 1;
  if (block_len != expected) {
    why = "the sound-data block" + who + " says " + std::to_string(block_len) +
          " bytes where the record holds " + std::to_string(expected) +
          " (one block and its terminator)";
    return false;
  }
  if (voc[30] != TIME_CONSTANT) {
    why = "the sound" + who + " is not 10,000 samples a second (time constant " +
          std::to_string(voc[30]) + ", not 156)";
    return false;
  }
  if (voc[31] != PACK_UNSIGNED_8) {
    why = "the sound" + who + " is not 8-bit unsigned (packing " + std::to_string(voc[31]) +
          ", not 0)";
    return false;
  }
  // The length test has left exactly one byte after the sound-data block, so it must be the
  // terminator; a second block has no room.
  if (voc[voc_len - 1] != 0) {
    why = "the voice file" + who + " does not end with its terminator block (0)";
    return false;
  }
  if (copy) {
    // The samples lie between the packing byte and the terminator: a voice file of 34 bytes gives
    // the single one at offset 32.
    out.samples.assign(voc + VOC_SAMPLES, voc + voc_len - 1);
  }
  return true;
}

// The walk over the records from the marker on; `programs` allows (and skips) drum programs,
// `copy` takes the samples out (else the instruments hold their names and keys alone).
bool walk(const uint8_t* b, std::size_t len, bool programs, bool copy, Kit& out, std::string& why) {
  // The result is emptied first. After a refusal it may still hold the instruments read before the
  // fault, so callers must go by the return value.
  out = Kit{};
  if (b == nullptr || len < MARKER_BYTES + 1) {
    why = "too short for a kit (" + std::to_string(len) + " bytes; the marker and the end " +
          "byte alone are 10)";
    return false;
  }
  if (!has_marker(b, len)) {
    why = "no kit marker: a kit begins with \"[KITDAT]\" and a NUL";
    return false;
  }
  bool seen[128] = {};
  std::size_t off = MARKER_BYTES;
  for (;;) {
    const std::size_t index = out.instruments.size();
    // off never goes beyond len, because a record is stepped over only after it is known to fit.
    // Reaching len means that the records ran out without an end byte.
    if (off >= len) {
      why = "no end byte (0) after the last record";
      return false;
    }
    const uint8_t type = b[off];
    if (type == REC_END) {
      break;
    }
    if (type == REC_PROGRAM && !programs) {
      why = "a drum-program record (type 1) at byte " + std::to_string(off) +
            ": a kit holds instrument records (type 2) only";
      return false;
    }
    if (type != REC_INSTRUMENT && type != REC_PROGRAM) {
      why = "a record of type " + std::to_string(type) + " at byte " + std::to_string(off) +
            ": a kit holds instrument records (type 2) only";
      return false;
    }
    // off is below len here, so the subtraction can't wrap. The four head bytes must be there
    // before the length is read.
    if (len - off < 4) {
      why = "the record at byte " + std::to_string(off) + " runs past the end of the file";
      return false;
    }
    const uint16_t length = le16(b + off + 2);
    // Compared by what is left, which can't wrap after the test above. A record that fills the
    // rest exactly passes, and the next turn then reports the missing end byte.
    if (len - off - 4 < length) {
      why = "the record at byte " + std::to_string(off) + " runs past the end of the file (" +
            std::to_string(length) + " bytes, " + std::to_string(len - off - 4) + " left)";
      return false;
    }
    if (type == REC_INSTRUMENT) {
      const uint8_t key = b[off + 1];
      const std::string at = at_text(index, off);
      // index is the number already taken, so 31 here means that this would be the 32nd. Drum
      // programs don't count.
      if (index >= static_cast<std::size_t>(MAX_INSTRUMENTS)) {
        why = "more than 31 instruments (the instrument table's slots)";
        return false;
      }
      // This also guards seen, which has 128 entries and is indexed by the key below.
      if (key > 127) {
        why = at + ": key " + std::to_string(key) + " is outside 0 to 127";
        return false;
      }
      Instrument inst;
      inst.key = key;
      if (!read_payload(b + off + 4, length, inst, copy, why)) {
        why.insert(0, at + ": ");
        return false;
      }
      if (seen[key]) {
        // Runs only for a repeated key, to name the earlier instrument in the reason. That is why
        // names and keys are collected even when samples are not.
        for (std::size_t i = 0; i < index; ++i) {
          if (out.instruments[i].key == key) {
            why = at + ": key " + std::to_string(key) + " is already instrument " +
                  std::to_string(i) + " (\"" + out.instruments[i].name + "\")";
          }
        }
        return false;
      }
      seen[key] = true;
      out.instruments.push_back(std::move(inst));
    }
    // Drum programs come straight here: they are stepped over by their length, with neither key
    // nor payload checked.
    off += 4u + length;
  }
  // off stands on the end byte, which must be the last: with off 50 and len 53, two bytes follow
  // it.
  if (off + 1 != len) {
    why = std::to_string(len - off - 1) + " bytes after the end byte";
    return false;
  }
  // Holds for a storage block as well: one with drum programs alone is refused.
  if (out.instruments.empty()) {
    why = "no instruments";
    return false;
  }
  return true;
}

// clang-format off
const char* const gm_names[] = {
  "Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Hand Clap",
  "Electric Snare", "Low Floor Tom", "Closed Hi-Hat", "High Floor Tom", "Pedal Hi-Hat",
  "Low Tom", "Open Hi-Hat", "Low-Mid Tom", "Hi-Mid Tom", "Crash Cymbal 1", "High Tom",
  "Ride Cymbal 1", "Chinese Cymbal", "Ride Bell", "Tambourine", "Splash Cymbal", "Cowbell",
  "Crash Cymbal 2", "Vibraslap", "Ride Cymbal 2", "Hi Bongo", "Low Bongo", "Mute Hi Conga",
  "Open Hi Conga", "Low Conga", "High Timbale", "Low Timbale", "High Agogo", "Low Agogo",
  "Cabasa", "Maracas", "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro", "Claves",
  "Hi Wood Block", "Low Wood Block", "Mute Cuica", "Open Cuica", "Mute Triangle",
  "Open Triangle",
};
// clang-format on
constexpr int GM_FIRST = 35;

}  // namespace

const char* gm_percussion_name(int key) {
  // Signed, so a key below 35 gives a negative index and null. Key 35 gives entry 0 and key 81
  // entry 46, the last.
  const int i = key - GM_FIRST;
  return i >= 0 && i < static_cast<int>(std::size(gm_names)) ? gm_names[i] : nullptr;
}

bool has_marker(const uint8_t* bytes, std::size_t len) {
  return bytes != nullptr && len >= MARKER_BYTES && std::memcmp(bytes, MARKER, MARKER_BYTES) == 0;
}

bool read_kit(const uint8_t* bytes, std::size_t len, Kit& out, std::string& why) {
  return walk(bytes, len, false, true, out, why);
}

bool check_kit_bytes(const uint8_t* bytes, std::size_t len, std::string& why) {
  // Thrown away afterwards; the walk needs it for its count and for the repeated-key reason.
  Kit names;
  return walk(bytes, len, false, false, names, why);
}

bool read_block_instruments(const uint8_t* block, std::size_t len, Kit& out, std::string& why) {
  return walk(block, len, true, true, out, why);
}

bool read_kit_file_bytes(const std::string& path,
                         const std::function<uint8_t*(std::size_t size, std::string& why)>& room,
                         std::size_t& len, std::string& why) {
  // Cleared because an empty reason has a meaning further down, where `room` answers null.
  why.clear();
  // Opened without waiting, so a pipe or a device named as the kit never holds the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ENOENT ? "no such file" : "cannot be read";
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    why = "not an ordinary file";
    ok = false;
  } else if (ok && static_cast<unsigned long long>(st.st_size) > MAX_FILE_BYTES) {
    why = "too large for a kit (" + std::to_string(st.st_size) + " bytes, at most " +
          std::to_string(MAX_FILE_BYTES) + ")";
    ok = false;
  } else if (!ok) {
    why = "cannot be read";
  }
  uint8_t* into = nullptr;
  const auto size = ok ? static_cast<std::size_t>(st.st_size) : 0;
  if (ok) {
    into = room(size, why);
    // Null normally means that `room` refused. For an empty file it may only be the data pointer
    // of an empty vector, so null without a reason is let through when the size is 0.
    ok = into != nullptr || (size == 0 && why.empty());
  }
  std::size_t got = 0;
  // A read may bring fewer bytes than asked, so it goes on until the size is reached. An
  // interrupted call is tried again; an early end or an error leaves got short, which is refused
  // below.
  while (ok && got < size) {
    const ssize_t n = ::read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  uint8_t more = 0;
  // One byte more is tried after the expected size, to notice a file that has grown since its size
  // was taken.
  const bool grew = ok && got == size && ::read(fd, &more, 1) > 0;
  ::close(fd);
  if (!ok) return false;
  if (got != size || grew) {
    why = "changed while it was read";
    return false;
  }
  // Set only on success; after a refusal the caller's value is unchanged.
  len = got;
  return true;
}

bool read_kit_file(const std::string& path, Kit& out, std::string& why) {
  std::vector<uint8_t> bytes;
  std::size_t len = 0;
  const auto room = [&bytes](std::size_t size, std::string&) {
    bytes.resize(size);
    return bytes.data();
  };
  return read_kit_file_bytes(path, room, len, why) && read_kit(bytes.data(), len, out, why);
}

bool check_kit(const Kit& kit, std::string& why) {
  std::vector<uint8_t> bytes;
  if (kit.instruments.empty() || kit.instruments.size() > MAX_INSTRUMENTS) {
    why = kit.instruments.empty() ? "no instruments"
                                  : "more than 31 instruments (the instrument table's slots)";
    return false;
  }
  // Sizes are tested before anything is written, because append_instrument keeps just 16 bits of
  // the payload length. A name of 9 leaves room for 65535 - 10 - 33 = 65492 samples.
  for (const Instrument& i : kit.instruments) {
    if (i.name.size() > MAX_NAME || i.samples.empty() ||
        i.samples.size() > max_samples(i.name.size())) {
      why = "instrument \"" + i.name +
            "\": " + (i.samples.empty() ? std::string("no samples") : "too long for a record");
      return false;
    }
  }
  // Reading the written bytes back applies the remaining rules: keys, repeats and the characters
  // of the names. A NUL inside a name is caught as well, since the reader ends the name there and
  // finds no voice header after it.
  bytes = kit_bytes(kit);
  Kit back;
  return read_kit(bytes.data(), bytes.size(), back, why);
}

void append_instrument(std::vector<uint8_t>& block, const Instrument& inst) {
  // A name of 4 and 1000 samples make a payload of 4 + 1 + 33 + 1000 = 1038, written as 0x0E 0x04,
  // and a block length of 1002. The payload must fit 16 bits; the caller sees to that.
  const std::size_t payload = inst.name.size() + 1 + VOC_OVERHEAD + inst.samples.size();
  const std::size_t block_len = inst.samples.size() + 2;
  block.push_back(REC_INSTRUMENT);
  block.push_back(inst.key);
  block.push_back(static_cast<uint8_t>(payload & 0xFF));
  block.push_back(static_cast<uint8_t>((payload >> 8) & 0xFF));
  block.insert(block.end(), inst.name.begin(), inst.name.end());
  block.push_back(0);
  block.insert(block.end(), VOC_HEAD, VOC_HEAD + VOC_HEADER);
  block.push_back(VOC_SOUND_DATA);
  block.push_back(static_cast<uint8_t>(block_len & 0xFF));
  block.push_back(static_cast<uint8_t>((block_len >> 8) & 0xFF));
  block.push_back(static_cast<uint8_t>((block_len >> 16) & 0xFF));
  block.push_back(TIME_CONSTANT);
  block.push_back(PACK_UNSIGNED_8);
  block.insert(block.end(), inst.samples.begin(), inst.samples.end());
  block.push_back(0);  // terminator block
}

std::vector<uint8_t> kit_bytes(const Kit& kit) {
  std::vector<uint8_t> b(MARKER, MARKER + MARKER_BYTES);
  for (const Instrument& i : kit.instruments) {
    append_instrument(b, i);
  }
  b.push_back(REC_END);
  return b;
}

bool program_records(const uint8_t* builtin, std::size_t len, std::vector<uint8_t>& out,
                     std::string& why) {
  Kit names;
  // The whole block is walked before `out` is touched, so a refusal leaves the caller's bytes as
  // they were.
  if (!walk(builtin, len, true, false, names, why)) {
    why.insert(0, "the built-in block: ");
    return false;
  }
  out.clear();
  // This loop has no bounds tests of its own. It relies on the walk having shown that each record
  // fits and that an end byte follows.
  for (std::size_t off = MARKER_BYTES; builtin[off] != REC_END;
       off += 4u + le16(builtin + off + 2)) {
    if (builtin[off] == REC_PROGRAM) {
      out.insert(out.end(), builtin + off, builtin + off + 4 + le16(builtin + off + 2));
    }
  }
  return true;
}

bool program_image(const uint8_t* builtin, std::size_t len, const Kit& kit,
                   std::vector<uint8_t>& image, std::string& why) {
  std::vector<uint8_t> programs;
  if (!program_records(builtin, len, programs, why)) {
    return false;
  }
  // The image is replaced only once the programs are known to be good. The kit isn't checked here,
  // so it must already have passed check_kit.
  image.assign(MARKER, MARKER + MARKER_BYTES);
  image.insert(image.end(), programs.begin(), programs.end());
  for (const Instrument& i : kit.instruments) {
    append_instrument(image, i);
  }
  image.push_back(REC_END);
  return true;
}

}  // namespace kitfile
