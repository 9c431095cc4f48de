// Services through the card drivers and the FM service: speaker and filter switches, mixer
// volume, recording, driver playback of VOC data, FM music.
#include <cstdint>

#include "sbkit.h"
#include "sblast.h"
#include "sblast_internal.h"

// Passes sound requests on to the loaded card drivers and the FM service, each behind a test of
// its bit in sb_option. sb_init sets those bits, so before a successful set-up, or without the
// service, a call here does nothing but return its refusal value. Playback and recording share the
// card with direct output, so whatever is playing is stopped before the voice driver gets a new
// buffer. The speaker switch also records its state, which recording and the close rely on.
void sb_digital_speaker(int sw) {
  if (!(sb_option & SB_DIGITAL)) return;
  ctvm_speaker(sw);
  digital_speaker_status = sw ? 1 : 0;
}

void sb_digital_output_filter(int sw) {
  if (!(sb_option & SB_DIGITAL)) return;
  // The driver's argument is the reverse of sw: 1 here passes 0, and 0 passes 1.
  ctvm_DNFI_control(sw ? 0 : 1);
}

// Gives 1 when the driver reports a nonzero result, and 0 for a source that is not listed or when
// the auxiliary driver is not up.
int sb_set_volume(SOUND_SOURCE source, unsigned int level) {
  if (!(sb_option & SB_AUX)) return 0;
  int n = 0;
  switch (source) {
    case MICSRC:
      n = CTAD_MIC;
      break;
    case CDSRC:
      n = CTAD_CD;
      break;
    case LINESRC:
      n = CTAD_LINE;
      break;
    default:
      return 0;
  }
  return ctadSetVolume(n, level) != 0 ? 1 : 0;
}

int sb_digital_source(SOUND_SOURCE source) {
  if (!(sb_option & SB_DIGITAL)) return 0;
  int n = 0;
  switch (source) {
    case MICSRC:
      n = CTVM_MIC;
      break;
    case CDSRC:
      n = CTVM_CD;
      break;
    case LINESRC:
      n = CTVM_LINE;
      break;
    default:
      return 0;
  }
  // The driver reports failure as -1, so 0 counts as success here, unlike in sb_set_volume.
  return ctvm_set_input_source(n) != -1 ? 1 : 0;
}

namespace {
// Before the voice driver is used, whatever plays is stopped.
void stop_output() {
  // Both kinds of output are tested, because each has its own status word and its own way of
  // stopping.
  if (ct_voice_status != 0) ctvm_stop();
  if (po_voice_status != 0) po_stop();
}
}  // namespace

int sb_digital_input(uint8_t* vocbuf, unsigned long max, unsigned int rate, int mode, int filter) {
  if (!(sb_option & SB_DIGITAL)) return 0;
  ctvm_set_stereo(mode);
  // Goes through the switch above so that digital_speaker_status follows; the speaker is not
  // turned on again afterwards.
  if (digital_speaker_status) sb_digital_speaker(0);
  if (filter == 1 || filter == 2) {
    ctvm_ANFI_control(0);
    ctvm_set_input_freq(filter == 1 ? 0 : 1);
  } else {
    ctvm_ANFI_control(1);
  }
  stop_output();
  // With a null buffer the call only stops what plays, but the stereo mode and filter set above
  // stay in force.
  if (vocbuf == nullptr) return 0;
  return ctvm_input(vocbuf, max, rate) == 0 ? 1 : 0;
}

int sb_digital_output(uint8_t* vocbuf) {
  if (!(sb_option & SB_DIGITAL)) return 4;
  stop_output();
  if (vocbuf == nullptr) return 1;
  const int r = ctvm_output(vocbuf);
  // 3 means playback has started. Driver errors are moved up by 5, so that error 1 comes back as
  // 6, clear of the 1 for a null buffer and the 4 for a missing service.
  return r == 0 ? 3 : r + 5;
}

// Walks the blocks of a VOC image in place and returns their number. blockptr needs one entry more
// than that, for the closing terminator. The buffer is changed: a second pass would stop after the
// first block that holds data.
int sb_split_voc(uint8_t** blockptr, uint8_t* vocbuf) {
  if (blockptr == nullptr || vocbuf == nullptr) return 0;
  // Bytes 20 and 21 of the header hold the offset of the first block, low byte first.
  const unsigned first = vocbuf[20] | (vocbuf[21] << 8);
  uint8_t* block = vocbuf + first;
  int n = 0;
  while (block[0] != 0) {
    const uint32_t size = block[1] | (block[2] << 8) | (uint32_t{block[3]} << 16);
    blockptr[n++] = block;
    // Taken from the old size, before the cut. A size of 100 becomes 99 and the byte at block +
    // 103 becomes 0, while the next block is still at block + 104.
    uint8_t* next = block + 4 + size;
    // cut_block: the block's last data byte becomes a terminator, so it plays on its own.
    if (size > 0) {
      const uint32_t shorter = size - 1;
      block[1] = static_cast<uint8_t>(shorter);
      block[2] = static_cast<uint8_t>(shorter >> 8);
      block[3] = static_cast<uint8_t>(shorter >> 16);
      block[4 + shorter] = 0;
    }
    block = next;
  }
  blockptr[n] = block;
  return n;
}

int sb_fm_note_on(int channel, int note, int velocity) {
  if (!(sb_option & SB_FM)) return 0;
  // The arguments are narrowed to bytes, so a note of 300 would arrive as 44. The 1 returned says
  // only that the FM service is up.
  sbfd_note_on(static_cast<uint8_t>(channel), static_cast<uint8_t>(note),
               static_cast<uint8_t>(velocity));
  return 1;
}

int sb_fm_note_off(int channel, int note, int velocity) {
  if (!(sb_option & SB_FM)) return 0;
  sbfd_note_off(static_cast<uint8_t>(channel), static_cast<uint8_t>(note),
                static_cast<uint8_t>(velocity));
  return 1;
}

int sb_fm_set_channel(int channel, int program) {
  if (!(sb_option & SB_FM)) return 0;
  sbfd_program_change(static_cast<uint8_t>(channel), static_cast<uint8_t>(program));
  return 1;
}

int sb_fm_off() {
  if (!(sb_option & SB_FM)) return 0;
  sbfd_music_off();
  return 1;
}

int sb_fm_reset() {
  if (!(sb_option & SB_FM)) return 0;
  sbfd_reset();
  return 1;
}

int sb_fm_instrument_table(uint8_t* table) {
  if (!(sb_option & SB_FM) || table == nullptr) return 0;
  // Music is switched off before the table is changed, so the swap is not made under sounding
  // notes.
  sbfd_music_off();
  sbfd_instrument(table);
  return 1;
}

int sb_fm_mode(FM_MODE code) {
  if (!(sb_option & SB_FM)) return 0;
  if (code != FM_MELODY && code != FM_RHYTHM) return 0;
  sbfd_setmode(code);
  return 1;
}
