// Card set-up from BLASTER and SOUND, the drivers loaded from disk, the errors and their texts,
// and the close that shuts every service down again.
#include <cstdio>
#include <cstring>

#include "sbkit.h"
#include "sblast.h"
#include "sblast_internal.h"

// Brings the sound card up step by step and records each service that starts as a bit in
// sb_option, which the other calls test before they touch a driver. sb_init goes from the
// environment to the card, its interrupt and its DMA channel, and only then to FM, the auxiliary
// driver and the voice driver. A failure leaves its code in sb_errcode, and sb_errmsg turns that
// into text with the help of errfile and sounddir. sb_close goes by the same bits to shut down
// what was started.
int sb_option = 0;
int sb_errcode = 0;
SBPARAM sbparam{};
int mixer_available = 0;
int digital_speaker_status = 0;

const char* errfile = nullptr;
const char* sounddir = nullptr;

namespace {

constexpr const char* VOC_DRIVER_FILENAME = "CT-VOICE.DRV";
constexpr const char* AUX_DRIVER_FILENAME = "AUXDRV.DRV";
char msg[100];

// Splits a packed range: the low word is the lowest rate, the high word the highest, both in tens.
// A low word of 400 gives 4000 and a high word of 4410 gives 44100. The results are cut to 16
// bits, so 6553 is the largest word that does not wrap.
void rate_range(uint32_t range, unsigned int& lowest, unsigned int& highest) {
  lowest = static_cast<uint16_t>((range & 0xFFFF) * 10);
  highest = static_cast<uint16_t>((range >> 16) * 10);
}

}  // namespace

// Returns 1 on success and 0 with sb_errcode set. A service in req_use must come up; one that is
// only in opt_use is left out quietly when its hardware or driver file is not there.
int sb_init(int req_use, int opt_use) {
  const int asked = req_use | opt_use;
  po_voice_status = 0;
  // Cleared before anything can fail, so that an sb_close on an error path shuts down only
  // services started by this call.
  sb_option = 0;
  sb_errcode = SB_OK;
  digital_speaker_status = 0;
  sbparam = SBPARAM{};

  // Comes first because the card checks that follow work with the settings read here.
  if (GetEnvSetting() != 0) {
    sb_errcode = SB_ERR_BLASTER;
    return 0;
  }
  const int check_mask = sbc_check_card();
  if (!(check_mask & SBC_DSP)) {
    sb_errcode = SB_ERR_NO_CARD;
    return 0;
  }
  if (sbc_test_int() == 0) {
    sb_errcode = SB_ERR_INTERRUPT;
    return 0;
  }
  if (sbc_test_dma() == -1) {
    sb_errcode = SB_ERR_DMA;
    return 0;
  }
  if (asked & SB_FM) {
    if (check_mask & SBC_FM) {
      sbfd_init();
      sbfd_reset();
      sb_option |= SB_FM;
    } else if (req_use & SB_FM) {
      sb_errcode = SB_ERR_NO_FM;
      sb_close();
      return 0;
    }
  }
  if (asked & SB_AUX) {
    // The loader stores the driver's address in the kit's own pointer, which has to be set before
    // ctadInit calls into the driver.
    const int errcode = load_sbdriver(AUX_DRIVER_FILENAME, &CTAuxDrv);
    if (errcode == SB_OK) {
      sb_option |= SB_AUX;
      ctadInit();
    } else if (req_use & SB_AUX) {
      sb_errcode = errcode;
      errfile = AUX_DRIVER_FILENAME;
      sb_close();
      return 0;
    }
  }
  if (asked & SB_DIGITAL) {
    const int errcode = load_sbdriver(VOC_DRIVER_FILENAME, &voice_drv);
    if (errcode != SB_OK) {
      if (req_use & SB_DIGITAL) {
        sb_errcode = errcode;
        errfile = VOC_DRIVER_FILENAME;
        sb_close();
        return 0;
      }
    } else {
      // Once the driver file has loaded, a failed start ends the set-up even if digital sound was
      // only optional.
      switch (ctvm_init()) {
        case 1:
          sb_errcode = SB_ERR_DRIVER_VERSION;
          sb_close();
          return 0;
        case 2:
          sb_errcode = SB_ERR_DIGITAL_IO;
          sb_close();
          return 0;
        case 3:
          sb_errcode = SB_ERR_DIGITAL_INTERRUPT;
          sb_close();
          return 0;
        default:
          break;
      }
      // Set only after ctvm_init has succeeded, so the closes above do not terminate a driver that
      // never started. It must also be set before the filter call below, which does nothing
      // without it.
      sb_option |= SB_DIGITAL;
      // Argument 0 asks for the mono range and 1 for the stereo range.
      rate_range(ctvm_get_ADC_range(0), sbparam.min_input_rate, sbparam.max_input_rate);
      rate_range(ctvm_get_DAC_range(0), sbparam.min_output_rate, sbparam.max_output_rate);
      rate_range(ctvm_get_ADC_range(1), sbparam.min_stereo_input_rate,
                 sbparam.max_stereo_input_rate);
      rate_range(ctvm_get_DAC_range(1), sbparam.min_stereo_output_rate,
                 sbparam.max_stereo_output_rate);
      // Stereo is detected by trying to switch it on; -1 is a refusal. The mode goes back to mono
      // just below.
      sbparam.stereo_available = ctvm_set_stereo(1) != -1 ? 1 : 0;
      mixer_available = sbparam.stereo_available;
      ctvm_set_stereo(0);
      sb_digital_output_filter(0);
    }
  }
  // Repeated here for the case without a voice driver: stereo_available is then still 0 from the
  // reset, and a value left by an earlier set-up is replaced.
  mixer_available = sbparam.stereo_available;
  return 1;
}

// Some texts are built in the shared msg buffer, so a returned pointer is good only until the next
// call that builds one. An unknown code gives an empty string.
const char* sb_errmsg() {
  const char* file = errfile != nullptr ? errfile : "";
  switch (sb_errcode) {
    case SB_ERR_BLASTER:
      return "Missing or invalid DOS command, SET BLASTER=...";
    case SB_ERR_NO_CARD:
      return "Sound Blaster Card not found or wrong I/O settings.";
    case SB_ERR_NO_FM:
      return "FM Music not available or wrong I/O settings.";
    case SB_ERR_INTERRUPT:
      return "Error with interrupt vector, check setup.";
    case SB_ERR_DMA:
      return "Error on DMA channel, check setup.";
    case SB_ERR_DRIVER_NOT_FOUND: {
      // A long SOUND value is shortened to what the line holds, never past it.
      const char* dir = sounddir != nullptr ? sounddir : "";
      // Printing to a null buffer of size 0 only measures. For CT-VOICE.DRV the fixed text takes
      // 45 characters, which leaves 54 for the directory; one of 55 or more shows its first 51 and
      // three dots.
      const int fixed = std::snprintf(nullptr, 0, "Can't find %s in  (from SET SOUND=)", file);
      const int room = static_cast<int>(sizeof msg) - 1 - fixed;
      const int keep = room > 0 ? room : 0;
      // The test for 3 keeps the precision from going negative, which printf would take as no
      // limit at all.
      if (static_cast<int>(std::strlen(dir)) > keep && keep >= 3) {
        std::snprintf(msg, sizeof msg, "Can't find %s in %.*s... (from SET SOUND=)", file, keep - 3,
                      dir);
      } else {
        std::snprintf(msg, sizeof msg, "Can't find %s in %.*s (from SET SOUND=)", file, keep, dir);
      }
      return msg;
    }
    case SB_ERR_DRIVER_OPEN:
      std::snprintf(msg, sizeof msg, "Opening %s", file);
      return msg;
    case SB_ERR_DRIVER_READ:
      std::snprintf(msg, sizeof msg, "Reading %s", file);
      return msg;
    case SB_ERR_MEMORY:
      return "Not enough memory, too many TSRs?.";
    case SB_ERR_DRIVER_VERSION:
      return "CT-VOICE.DRV driver version does not match card";
    case SB_ERR_DIGITAL_IO:
      return "Digitized I/O problem";
    case SB_ERR_DIGITAL_INTERRUPT:
      return "Digitized I/O interrupt problem";
    case SB_ERR_DRIVER_INIT:
      return "CT-VOICE.DRV driver initialization error";
    case SB_ERR_NO_SOUND:
      return "no DOS variable SOUND (use SET SOUND=...)";
    case SB_OK:
      return "Successful Initialization";
    default:
      return "";
  }
}

void sb_close() {
  // Done first, while the voice driver can still take the call.
  if (digital_speaker_status == 1) sb_digital_speaker(0);
  if (sb_option & SB_AUX) ctadTerminate();
  if (sb_option & SB_DIGITAL) {
    // Direct output is stopped before the driver is terminated.
    if (po_voice_status != 0) po_stop();
    ctvm_terminate();
  }
  if (sb_option & SB_FM) {
    sbfd_music_off();
    sbfd_reset();
  }
  // Output that ran dry before the close left the card's vector hooked and its line open: put
  // both back, so nothing points into the program once it has ended.
  unhook_vector();
}

int sb_use(int flags) {
  // All the bits asked for must be set: two flags with only one service up give 0, and no flags
  // give 1.
  return (sb_option & flags) == flags ? 1 : 0;
}
