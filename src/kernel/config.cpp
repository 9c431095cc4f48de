// The user's settings and the configuration file GROVIK.CFG.
#include <cstdio>
#include <cstring>

#include "dosfile.h"
#include "dosio.h"
#include "grvkern.h"

namespace {

const char CFG_NAME[] = "GROVIK.CFG";
char cfg_error[120];

// clang-format off
struct KEY_DEFAULT { uint8_t key; int8_t pan; };
constexpr KEY_DEFAULT default_pans[] = {
  {37, 3}, {38, 3}, {39, 5}, {41, 2}, {42, 2}, {43, 4}, {45, 6}, {46, 2}, {51, 5},
  {52, 6}, {53, 5}, {54, 3}, {55, 3}, {56, 6}, {63, 3}, {67, 6}, {68, 6}, {70, 2},
};
constexpr int16_t DEFAULT_TRACKS = 4;
// clang-format on

int8_t default_vol(int key) {
  return key == 46 || key == 70 ? 100 : 127;
}

int8_t default_pan(int key) {
  for (const KEY_DEFAULT& d : default_pans) {
    if (d.key == key) {
      return d.pan;
    }
  }
  return 4;
}

bool cfg_good(const GRVCFG& c) {
  return c.version == 1 && std::memcmp(c.signature, cfgfilesig, sizeof c.signature) == 0;
}

// The name of the file in use is ended within its field, and nothing follows its end: neither
// what a damaged file held there nor what memory held reaches the disk.
void end_current_file(GRVCFG& c) {
  c.current_file[sizeof c.current_file - 1] = '\0';
  const std::size_t len = std::strlen(c.current_file);
  std::memset(c.current_file + len, 0, sizeof c.current_file - len);
}

// A damaged file may hold values the mixer cannot take: each goes back to its default.
void repair_cfg(GRVCFG& c) {
  if (c.tracks < 1 || c.tracks > MAX_TRAKS) {
    c.tracks = DEFAULT_TRACKS;
  }
  for (int key = 0; key < 128; ++key) {
    if (c.inst_vol[key] < 0) {
      c.inst_vol[key] = default_vol(key);
    }
    if (c.inst_pan[key] < 0 || c.inst_pan[key] > 8) {
      c.inst_pan[key] = default_pan(key);
    }
  }
  end_current_file(c);
}

// Reads a whole, valid settings record from `path`, repaired; false leaves `out` alone.
bool read_cfg_file(const char* path, GRVCFG& out) {
  const int f = dos_open(path, DOS_RDONLY);
  if (f < 0) {
    return false;
  }
  GRVCFG c;
  const bool whole = dos_read(f, &c, sizeof c) == static_cast<int>(sizeof c);
  dos_close(f);
  if (!whole || !cfg_good(c)) {
    return false;
  }
  repair_cfg(c);
  out = c;
  return true;
}

}  // namespace

void dsq_default_cfg() {
  std::memset(&cfg, 0, sizeof cfg);
  cfg.stereo = 0;
  cfg.tracks = DEFAULT_TRACKS;
  cfg.version = 1;
  cfg.main_vol = 127;
  std::memcpy(cfg.signature, cfgfilesig, sizeof cfg.signature);
  for (int key = 0; key < 128; ++key) {
    cfg.inst_vol[key] = default_vol(key);
    cfg.inst_pan[key] = default_pan(key);
  }
}

void dsq_reset_cfg() {
  dsq_default_cfg();
  dsq_state = DSQ_INACTIVE;
  dsq_reset();
  dsq_save_cfg();
}

void dsq_load_cfg() {
  if (!read_cfg_file(CFG_NAME, cfg)) {
    dsq_reset_cfg();
  }
  if (!stereo_available) {
    cfg.stereo = 0;
  }
}

int dsq_read_cfg(const char* path) {
  return read_cfg_file(path, cfg) ? 1 : 0;
}

int dsq_read_cfg_image(const uint8_t* data, uint32_t len) {
  GRVCFG c;
  if (data == nullptr || len < sizeof c) {
    return 0;
  }
  std::memcpy(&c, data, sizeof c);
  if (!cfg_good(c)) {
    return 0;
  }
  repair_cfg(c);
  cfg = c;
  return 1;
}

int dsq_save_cfg() {
  end_current_file(cfg);
  cfg_error[0] = '\0';
  const int f = dosf_begin_save(CFG_NAME);
  if (f < 0) {
    std::snprintf(cfg_error, sizeof cfg_error, "cannot create %s: %s", CFG_NAME, dosf_error());
    return 0;
  }
  const bool ok = dosf_write(f, &cfg, sizeof cfg) == sizeof cfg;
  if (!dosf_end_save(f, ok ? 1 : 0)) {
    std::snprintf(cfg_error, sizeof cfg_error, "error writing %s: %s", CFG_NAME, dosf_error());
    return 0;
  }
  return 1;
}

const char* dsq_cfg_errmsg() {
  return cfg_error;
}
