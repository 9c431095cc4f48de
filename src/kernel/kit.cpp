// The built-in storage block: the three built-in drum programs and the instruments of the kit.
#include <cstring>

#include "datastorage.h"
#include "drumimage.h"
#include "grvkern.h"

namespace {

// clang-format off
constexpr uint32_t FIRST_RECORD  = 9;   // behind "[KITDAT]" and its NUL
constexpr uint8_t  REC_END       = 0;
constexpr uint8_t  REC_GRV       = 1;
constexpr uint8_t  REC_VOC       = 2;
constexpr uint16_t VOC_HEAD      = 32;  // file header, block header, time constant, packing
constexpr uint16_t VOC_FRAME     = 34;  // and the last sample and the terminator block
// clang-format on

uint8_t* block = nullptr;
uint32_t block_len = 0;
bool attached = false;
int checked = -1;             // -1 not yet, 0 sound, 1 refused
bool signed_ = false;         // the samples of the attached block were made signed
bool storage_signed = false;  // those of the built-in block, once per run

void ensure_block() {
  if (!attached) {
    block = datastorage;
    block_len = datastorage_len;
    attached = true;
    signed_ = storage_signed;
  }
}

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The walk of both readers, bounded by the block: every record must lie inside it and the list
// must end with a type byte 0 inside it. An instrument needs a NUL-terminated name, a key
// below 128, a VOC frame of at least 34 bytes and a free slot in the table.
bool block_sound() {
  if (block == nullptr || block_len < FIRST_RECORD + 1) {
    return false;
  }
  uint32_t off = FIRST_RECORD;
  int instruments = 0;
  for (;;) {
    if (off >= block_len) {
      return false;
    }
    if (block[off] == REC_END) {
      return true;
    }
    if (block_len - off < 4) {
      return false;
    }
    const uint16_t length = le16(block + off + 2);
    if (block_len - off - 4 < length) {
      return false;
    }
    if (block[off] == REC_VOC) {
      const uint8_t* payload = block + off + 4;
      const void* nul = std::memchr(payload, 0, length);
      if (nul == nullptr) {
        return false;
      }
      const auto name_len = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - payload);
      if (length - (name_len + 1) < VOC_FRAME) {
        return false;
      }
      if (block[off + 1] > 127) {
        return false;
      }
      if (++instruments > MAX_INST) {
        return false;
      }
    }
    off += 4u + length;
  }
}

bool refused() {
  ensure_block();
  if (checked < 0) {
    checked = block_sound() ? 0 : 1;
  }
  return checked == 1;
}

struct MEMORY_SOURCE {
  const uint8_t* at;
  uint32_t left;
};

uint32_t read_memory(void* ctx, void* dst, uint32_t n) {
  auto* m = static_cast<MEMORY_SOURCE*>(ctx);
  if (n > m->left) {
    n = m->left;
  }
  std::memcpy(dst, m->at, n);
  m->at += n;
  m->left -= n;
  return n;
}

}  // namespace

void kit_attach(uint8_t* b, uint32_t len) {
  block = b;
  block_len = len;
  attached = true;
  checked = -1;
  signed_ = b == datastorage && storage_signed;
  grv_intro = grv_default = grv_bye = nullptr;
}

int kit_refused() {
  return refused() ? 1 : 0;
}

void hook_stored_grvs() {
  if (refused()) {
    grv_intro = grv_default = grv_bye = nullptr;
    return;
  }
  for (uint32_t off = FIRST_RECORD; block[off] != REC_END; off += 4u + le16(block + off + 2)) {
    if (block[off] != REC_GRV) {
      continue;
    }
    uint8_t* payload = block + off + 4;
    switch (block[off + 1]) {
      case INTRO_GRV:
        grv_intro = payload;
        break;
      case DEFAULT_GRV:
        grv_default = payload;
        break;
      case BYE_GRV:
        grv_bye = payload;
        break;
      default:
        break;
    }
  }
}

int setup_vocs() {
  for (DSQ_ISR_INFO& r : isrinfo) {
    r = DSQ_ISR_INFO{};
  }
  dsqcurrent = &isrinfo[0];
  std::memset(midimap, NO_INST, sizeof midimap);
  for (INST& i : inst) {
    i = INST{};
  }
  inst_ttl = 0;
  if (refused()) {
    return 0;
  }
  hook_stored_vocs();
  signed_ = true;
  if (block == datastorage) {
    storage_signed = true;
  }
  return 1;
}

void hook_stored_vocs() {
  if (refused()) {
    return;
  }
  for (uint32_t off = FIRST_RECORD; block[off] != REC_END; off += 4u + le16(block + off + 2)) {
    if (block[off] != REC_VOC) {
      continue;
    }
    if (inst_ttl >= MAX_INST) {
      return;
    }
    const int16_t instidx = inst_ttl;
    const uint8_t key = block[off + 1];
    const uint16_t length = le16(block + off + 2);
    uint8_t* payload = block + off + 4;
    const std::size_t name_len = std::strlen(reinterpret_cast<const char*>(payload));
    midimap[key] = static_cast<uint8_t>(instidx);
    inst[instidx].midicode = static_cast<int8_t>(key);
    std::strncpy(inst[instidx].name, reinterpret_cast<const char*>(payload), 11);
    inst[instidx].name[11] = '\0';
    inst[instidx].sample = reinterpret_cast<int8_t*>(payload + name_len + 1);
    addvoc(instidx, static_cast<uint16_t>(length - (name_len + 1)));
  }
}

void addvoc(int16_t instidx, uint16_t len) {
  if (instidx < 0 || instidx >= MAX_INST || len < VOC_FRAME) {
    return;
  }
  INST& i = inst[instidx];
  i.sample += VOC_HEAD;
  i.len = static_cast<uint16_t>(len - VOC_FRAME);
  // The mixer multiplies the bytes directly: make them signed, once per run.
  if (!signed_) {
    auto* s = reinterpret_cast<uint8_t*>(i.sample);
    for (uint16_t n = 0; n < i.len; ++n) {
      s[n] ^= 0x80;
    }
  }
  ++inst_ttl;
}

int load_canned(const uint8_t* data) {
  dsq_command(DSQ_INACTIVE, 0);
  if (data == nullptr) {
    set_file_error("no such built-in program");
    return 0;
  }
  dsq_reset();
  ensure_block();
  // The image can be read only as far as the block goes.
  MEMORY_SOURCE m{data, 0};
  if (data >= block && data < block + block_len) {
    m.left = static_cast<uint32_t>(block + block_len - data);
  }
  GRV_SOURCE src{read_memory, &m};
  return read_drum_image(src);
}

int dsq_load_canned(int16_t canned_grv) {
  switch (canned_grv) {
    case INTRO_GRV:
      return load_canned(grv_intro);
    case DEFAULT_GRV:
      return load_canned(grv_default);
    case BYE_GRV:
      return load_canned(grv_bye);
    default:
      return 0;
  }
}
