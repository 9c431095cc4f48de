// Pattern editing: the hit list is kept in time order, one hit per key and place, at most 63.
#include <cstring>

#include "grvkern.h"

namespace {

bool valid_pattern(int16_t patidx) {
  return patidx >= 0 && patidx < MAX_PATTERNS;
}

// Where key `midicode` stands at slice / dslice, or where it would go: behind every hit
// already at that place. `found` tells which.
int find_hit(const PATTERN& p, int16_t midicode, int16_t slice, bool& found) {
  int i = 0;
  const int last = p.hit_ttl - 1;  // the end marker
  while (i < last && hit_time(p.dslice, slice, &p.hit[i]) == PAST_HIT) {
    ++i;
  }
  while (i < last && hit_time(p.dslice, slice, &p.hit[i]) == NOW_HIT &&
         p.hit[i].midicode != midicode) {
    ++i;
  }
  found = i < last && hit_time(p.dslice, slice, &p.hit[i]) == NOW_HIT;
  return i;
}

// Takes hit i out; the slot left free at the end keeps its old contents, a copy of the end
// marker, so a reader standing on the marker still finds one.
void remove_hit(PATTERN& p, int i) {
  for (int j = i; j < p.hit_ttl - 1; ++j) {
    p.hit[j] = p.hit[j + 1];
  }
  --p.hit_ttl;
}

bool slice_in_pattern(const PATTERN& p, int16_t slice) {
  return slice >= 0 && slice < p.dslice;
}

}  // namespace

void clearmem(void* dest, uint16_t len) {
  std::memset(dest, 0, len);
}

int dsq_copy_pattern(int16_t from_patidx, int16_t to_patidx) {
  if (to_patidx == 0 || !valid_pattern(to_patidx) || !valid_pattern(from_patidx)) {
    return 0;
  }
  std::memcpy(&pattern[to_patidx], &pattern[from_patidx], sizeof(PATTERN));
  return 1;
}

int dsq_clear_pattern(int16_t patidx) {
  if (!valid_pattern(patidx)) {
    return 0;
  }
  PATTERN& p = pattern[patidx];
  clearmem(p.hit, sizeof p.hit);
  p.hit[0].nslice = END_SLICE;
  p.hit[0].dslice = END_SLICE;
  p.hit_ttl = 1;
  p.name[0] = '\0';
  p.slices_per_beat = 4;
  p.dslice = 16;
  return 1;
}

int dsq_inc_tableture(int16_t patidx) {
  if (!valid_pattern(patidx)) {
    return 0;
  }
  PATTERN& p = pattern[patidx];
  switch (p.slices_per_beat) {
    case 0:
      p.slices_per_beat = 2;
      break;
    case 2:
      p.slices_per_beat = 3;
      break;
    case 3:
      p.slices_per_beat = 4;
      break;
    case 4:
      p.slices_per_beat = 2;
      break;
    default:
      break;
  }
  p.dslice = static_cast<int16_t>(4 * p.slices_per_beat);
  return 1;
}

int dsq_get_hit_volume(int16_t patidx, int16_t midicode, int16_t slice) {
  if (!valid_pattern(patidx)) {
    return 0;
  }
  const PATTERN& p = pattern[patidx];
  if (!slice_in_pattern(p, slice)) {
    return 0;
  }
  bool found = false;
  const int i = find_hit(p, midicode, slice, found);
  return found ? p.hit[i].volume : 0;
}

int dsq_set_hit_volume(int16_t patidx, int16_t midicode, int16_t slice, int16_t volume) {
  if (patidx == 0 || !valid_pattern(patidx)) {
    return 0;
  }
  PATTERN& p = pattern[patidx];
  if (!slice_in_pattern(p, slice) || midicode < 0 || midicode > 127 || volume < 0 || volume > 127) {
    return 0;
  }
  bool found = false;
  const int i = find_hit(p, midicode, slice, found);
  if (found) {
    if (volume != 0) {
      p.hit[i].volume = static_cast<uint8_t>(volume);
    } else {
      remove_hit(p, i);
    }
    return 1;
  }
  if (volume == 0) {
    return 1;
  }
  if (p.hit_ttl >= MAX_HITS) {
    return 0;
  }
  for (int j = p.hit_ttl; j > i; --j) {
    p.hit[j] = p.hit[j - 1];
  }
  ++p.hit_ttl;
  p.hit[i] = HIT{static_cast<uint8_t>(slice),
                 static_cast<uint8_t>(p.dslice),
                 static_cast<uint8_t>(midicode),
                 static_cast<uint8_t>(volume),
                 0,
                 0};
  return 1;
}

int dsq_clear_pattern_inst(int16_t patidx, int16_t instidx) {
  if (!valid_pattern(patidx)) {
    return 0;
  }
  PATTERN& p = pattern[patidx];
  int i = 0;
  while (i < p.hit_ttl - 1) {
    if (p.hit[i].midicode == instidx) {
      remove_hit(p, i);
    } else {
      ++i;
    }
  }
  return 1;
}
