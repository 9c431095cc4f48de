/*
 * Drives a Sound Blaster through its ports: takes its settings from the environment, tests DSP, FM
 * chip, interrupt and DMA, and offers voice, mixer and FM music calls. The port, interrupt and
 * channel globals are shared by these functions and must be right before the hardware is touched.
 * sbc_check_card() and ctvm_init() reset the DSP and store its major version, on which
 * voice_ready() and the mixer calls depend. The FM calls need neither a driver image nor a version
 * and write straight to the chip.
 */
#include "sbkit.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "bios.h"
#include "dma8237.h"
#include "dos.h"
#include "dosmem.h"
#include "pc.h"
#include "pic8259.h"
#include "soundblaster.h"

// These defaults hold until GetEnvSetting() accepts a whole BLASTER setting; it changes all three
// or none.
int ct_io_addx = 0x220;
int ct_int_num = 5;
int ct_dma_channel = 1;
uint16_t ct_voice_status = 0;
// Has to point at a loaded driver image before the voice calls do their work. Only the header at
// its start is compared; nothing in it is run here.
uint8_t* voice_drv = nullptr;
uint8_t* CTAuxDrv = nullptr;

namespace {

using pc::Dma8237;
using pc::DspCommand;
using pc::Pic8259;
using Card = pc::SoundBlaster;

// clang-format off
constexpr int DSP_POLLS = 2000;      // port reads before the DSP counts as not answering
constexpr unsigned WAIT_MS = 100;    // how long a test waits for its interrupt or transfer
// clang-format on

uint16_t port(uint16_t offset) {
  return static_cast<uint16_t>(ct_io_addx + offset);
}

// Waits for the busy bit to clear. After DSP_POLLS reads it gives up and returns false with the
// byte unsent, so a missing card cannot hang the program.
bool dsp_write(uint8_t value) {
  for (int i = 0; i < DSP_POLLS; ++i) {
    if (!(inportb(port(Card::DspWrite)) & Card::DspBusy)) {
      outportb(port(Card::DspWrite), value);
      return true;
    }
  }
  return false;
}

bool dsp_write(DspCommand command) {
  return dsp_write(static_cast<uint8_t>(command));
}

// On a timeout the caller's value stays as it was.
bool dsp_read(uint8_t& value) {
  for (int i = 0; i < DSP_POLLS; ++i) {
    if (inportb(port(Card::DspStatus)) & Card::DspDataReady) {
      value = inportb(port(Card::DspRead));
      return true;
    }
  }
  return false;
}

bool dsp_reset() {
  outportb(port(Card::DspReset), Card::DspResetOn);
  for (int i = 0; i < 8; ++i) inportb(port(Card::DspReset));  // the reset pulse must last 3 us
  outportb(port(Card::DspReset), 0);
  // Up to 16 bytes are read in search of the ready byte, so data left over in front of it does not
  // fail the reset.
  for (int i = 0; i < 16; ++i) {
    uint8_t v = 0;
    if (!dsp_read(v)) return false;
    if (v == Card::DspReady) return true;
  }
  return false;
}

// DSP major version, read once the card has answered; 0 before.
int dsp_major = 0;

int read_dsp_major() {
  uint8_t major = 0, minor = 0;
  // Both bytes have to be taken, or the minor version would be read as the answer to the next
  // command.
  if (!dsp_write(DspCommand::Version) || !dsp_read(major) || !dsp_read(minor)) return 0;
  return major;
}

bool has_mixer() {
  return dsp_major >= 3;
}

uint8_t mixer_read(uint8_t index) {
  // The index port selects which register the data port reaches, so it is written first.
  outportb(port(Card::MixerIndex), index);
  return inportb(port(Card::MixerData));
}

void mixer_write(uint8_t index, uint8_t value) {
  outportb(port(Card::MixerIndex), index);
  outportb(port(Card::MixerData), value);
}

// Reads the register back first so that its other bits survive.
void mixer_bit(uint8_t index, uint8_t bit, bool on) {
  const uint8_t v = mixer_read(index);
  mixer_write(index, static_cast<uint8_t>(on ? (v | bit) : (v & ~bit)));
}

int irq_vector(int irq) {
  return irq < 8 ? pc::BIOS_IRQ0_VECTOR + irq : pc::BIOS_IRQ8_VECTOR + (irq - 8);
}
uint16_t irq_mask_port(int irq) {
  return irq < 8 ? Pic8259::MasterData : Pic8259::SlaveData;
}
uint8_t irq_bit(int irq) {
  return static_cast<uint8_t>(1u << (irq % 8));
}

// A temporary handler for the card's line while a test runs.
volatile bool test_irq_seen = false;

void test_isr() {
  // Reading the status port acknowledges the card's 8-bit interrupt; without it the card would
  // keep its request up.
  inportb(port(Card::DspStatus));
  test_irq_seen = true;
  // Lines from 8 up reach the processor through both controllers, so both need the end of
  // interrupt.
  if (ct_int_num >= 8) outportb(Pic8259::SlaveCommand, Pic8259::NonSpecificEoi);
  outportb(Pic8259::MasterCommand, Pic8259::NonSpecificEoi);
}

// Borrows the card's interrupt line for its lifetime: the constructor saves the old vector and
// mask, the destructor puts them back on every way out of a test. vector_ must stay declared
// before old_, whose initialiser uses it. Copying is barred because a copy would restore the line
// a second time.
class TestLine {
 public:
  TestLine() : vector_(irq_vector(ct_int_num)), old_(getvect(vector_)) {
    test_irq_seen = false;
    // Interrupts stay off until handler and mask match; the caller's flag state is then restored,
    // whether they were on or off before.
    const unsigned flags = pc_flags();
    disable();
    setvect(vector_, test_isr);
    mask_ = inportb(irq_mask_port(ct_int_num));
    outportb(irq_mask_port(ct_int_num), static_cast<uint8_t>(mask_ & ~irq_bit(ct_int_num)));
    pc_restore_flags(flags);
  }
  ~TestLine() {
    const unsigned flags = pc_flags();
    disable();
    const uint8_t now = inportb(irq_mask_port(ct_int_num));
    const uint8_t bit = irq_bit(ct_int_num);
    // Only this line's bit goes back to its saved value; changes made meanwhile to other lines are
    // kept.
    outportb(irq_mask_port(ct_int_num), static_cast<uint8_t>((now & ~bit) | (mask_ & bit)));
    setvect(vector_, old_);
    pc_restore_flags(flags);
  }
  TestLine(const TestLine&) = delete;
  TestLine& operator=(const TestLine&) = delete;

  bool wait() {
    for (unsigned ms = 0; ms < WAIT_MS && !test_irq_seen; ++ms) delay(1);
    return test_irq_seen;
  }

 private:
  int vector_;
  isr_t old_;
  uint8_t mask_ = 0;
};

bool forced_interrupt() {
  // Installed before the command goes out, or the interrupt could reach the old handler.
  TestLine line;
  if (!dsp_write(DspCommand::ForceInterrupt)) return false;
  return line.wait();
}

// The byte the DMA test sends; in conventional memory, where the controller reaches.
uint8_t* dma_test_byte() {
  // Allocated once and reused by later tests; a failed allocation leaves it null, so the next call
  // tries again.
  static uint8_t* byte = nullptr;
  if (byte == nullptr) {
    byte = pc_dgroup_alloc(16);
    if (byte != nullptr) *byte = 0x80;
  }
  return byte;
}

// Sends a single byte by DMA and reports whether the controller reached terminal count. The
// controller is programmed before the DSP, so the channel is ready when the DSP asks for its byte.
bool dma_one_byte() {
  if (ct_dma_channel < 0 || ct_dma_channel > 3) return false;
  uint8_t* byte = dma_test_byte();
  if (byte == nullptr) return false;
  const auto ch = static_cast<unsigned>(ct_dma_channel);
  const uint32_t phys = pc_physical(byte);
  TestLine line;
  {
    const unsigned flags = pc_flags();
    disable();
    // The channel is masked while its registers are only partly written, and the flip-flop is
    // cleared so that the low address byte comes first.
    outportb(Dma8237::SingleMask, static_cast<uint8_t>(Dma8237::MaskOn + ch));
    outportb(Dma8237::ClearFlipFlop, 0);
    outportb(Dma8237::Mode, static_cast<uint8_t>(Dma8237::ModeSingle + Dma8237::ModeTypeRead + ch));
    outportb(Dma8237::AddressPort[ch], static_cast<uint8_t>(phys & 0xFF));
    outportb(Dma8237::AddressPort[ch], static_cast<uint8_t>((phys >> 8) & 0xFF));
    // The page holds the address bits above 16: physical 12345h is sent as 45h, 23h and page 01h.
    outportb(Dma8237::PagePort[ch], static_cast<uint8_t>(phys >> 16));
    // The controller counts bytes less one, so zero means one byte.
    outportb(Dma8237::CountPort[ch], 0);
    outportb(Dma8237::CountPort[ch], 0);
    inportb(Dma8237::StatusCommand);  // clears the terminal-count bits
    outportb(Dma8237::SingleMask, static_cast<uint8_t>(ch));
    pc_restore_flags(flags);
  }
  // Time constant 156 gives 1,000,000 / (256 - 156) = 10,000 bytes a second. The two zeros are the
  // length less one, low byte first.
  bool done = dsp_write(DspCommand::TimeConstant) && dsp_write(156) &&
              dsp_write(DspCommand::DmaOutput8) && dsp_write(0) && dsp_write(0);
  bool tc = false;
  for (unsigned ms = 0; done && ms < WAIT_MS && !tc; ++ms) {
    // Reading the status clears its bits, so the result is kept in tc rather than read again.
    if (inportb(Dma8237::StatusCommand) & (1u << ch))
      tc = true;
    else
      delay(1);
  }
  // Masked again whether the test passed or not, so no later request moves a byte through this
  // setup.
  outportb(Dma8237::SingleMask, static_cast<uint8_t>(Dma8237::MaskOn + ch));
  if (tc)
    line.wait();  // the end-of-transfer interrupt is taken here, not by the program
  else
    dsp_reset();  // the DSP still waits for its byte
  return tc;
}

std::string header(SbDriver driver) {
  return std::string("GRVKDRV ") + (driver == SbDriver::Voice ? "CT-VOICE" : "AUXDRV") +
         " 1.00\r\n";
}

// The memory must be at least as long as the header. The closing 1Ah of the image is not compared.
bool image_is(const uint8_t* image, SbDriver driver) {
  if (image == nullptr) return false;
  const std::string h = header(driver);
  return std::memcmp(image, h.data(), h.size()) == 0;
}

bool voice_ready() {
  return image_is(voice_drv, SbDriver::Voice) && dsp_major > 0;
}
bool aux_ready() {
  return image_is(CTAuxDrv, SbDriver::Aux) && has_mixer();
}

// A BLASTER item's number: hexadecimal for the port, decimal for the others; -1 when it is not
// a plain number of at most four digits.
long item_value(const char* s, std::size_t n, int base) {
  // Four digits at most keep the result at or below FFFFh, so the sum cannot overflow.
  if (n == 0 || n > 4) return -1;
  long v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int c = std::toupper(static_cast<unsigned char>(s[i]));
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) return -1;
    v = v * base + d;
  }
  return v;
}

}  // namespace

std::string sbkit_driver_image(SbDriver driver) {
  // 1Ah is the DOS end-of-file mark: a text listing of the driver stops after the header.
  return header(driver) + '\x1A';
}

// Returns 0 when the setting is taken, 1 without a BLASTER variable, 2 for a bad port, 3 for a bad
// interrupt and 4 for a bad DMA channel. In "A220 I5 D1 T4" the T item is skipped; of a repeated
// item the last one counts.
int GetEnvSetting() {
  const char* blaster = dos_getenv("BLASTER");
  if (blaster == nullptr) return 1;
  long a = -1, i = -1, d = -1;
  const char* s = blaster;
  while (*s) {
    if (*s == ' ' || *s == '\t') {
      ++s;
      continue;
    }
    const int key = std::toupper(static_cast<unsigned char>(*s));
    const char* v = s + 1;
    std::size_t n = 0;
    while (v[n] && v[n] != ' ' && v[n] != '\t') ++n;
    if (key == 'A') a = item_value(v, n, 16);
    if (key == 'I') i = item_value(v, n, 10);
    if (key == 'D') d = item_value(v, n, 10);
    s = v + n;
  }
  // The low digit must be zero, so the ports accepted are 210h, 220h and so on up to 260h. An item
  // left out is still -1 and fails its check.
  if (a < 0x210 || a > 0x26F || (a & 0xF) != 0) return 2;
  if (i < 2 || i > 15) return 3;
  if (d < 0 || d > 3) return 4;
  ct_io_addx = static_cast<int>(a);
  ct_int_num = static_cast<int>(i);
  ct_dma_channel = static_cast<int>(d);
  return 0;
}

// Returns a set of bits, SBC_DSP and SBC_FM, each found by its own test, so one part can be
// reported without the other.
int sbc_check_card() {
  int found = 0;
  dsp_major = 0;
  if (dsp_reset()) {
    uint8_t answer = 0;
    // The DSP answers this command with the complement of the byte sent: 5Ah comes back as A5h.
    if (dsp_write(DspCommand::Identify) && dsp_write(0x5A) && dsp_read(answer) && answer == 0xA5) {
      found |= SBC_DSP;
      dsp_major = read_dsp_major();
    }
  }
  // The FM chip: its timer 1 must start clear and be seen running out.
  auto fm = [](uint8_t index, uint8_t value) {
    outportb(port(Card::FmStatus), index);
    outportb(port(Card::FmData), value);
  };
  constexpr uint8_t flags = Card::FmIrq | Card::FmExpired1 | Card::FmExpired2;
  fm(Card::FmTimerControl, Card::FmMask1 | Card::FmMask2);
  fm(Card::FmTimerControl, Card::FmIrqReset);
  const uint8_t before = inportb(port(Card::FmStatus));
  // Timer 1 counts up in steps of 80 microseconds, so from FFh it overflows after one step, well
  // within the delay below.
  fm(Card::FmTimer1, 0xFF);
  fm(Card::FmTimerControl, Card::FmMask2 | Card::FmStart1);
  delay(1);
  const uint8_t after = inportb(port(Card::FmStatus));
  fm(Card::FmTimerControl, Card::FmMask1 | Card::FmMask2);
  fm(Card::FmTimerControl, Card::FmIrqReset);
  // Both readings count: flags already set before the start, or a port that reads the same each
  // time, do not pass for a chip.
  if ((before & flags) == 0 && (after & flags) == (Card::FmIrq | Card::FmExpired1)) found |= SBC_FM;
  return found;
}

int sbc_test_int() {
  return forced_interrupt() ? ct_int_num : 0;
}

// Failure is -1 because 0 is a valid channel.
int sbc_test_dma() {
  return dma_one_byte() ? ct_dma_channel : -1;
}

// Returns 0 when ready, 1 without a driver image, 2 when the DSP does not answer and 3 when its
// interrupt does not arrive. The version is read before the interrupt test.
int ctvm_init() {
  ct_voice_status = 0;
  if (!image_is(voice_drv, SbDriver::Voice)) return 1;
  if (!dsp_reset()) return 2;
  dsp_major = read_dsp_major();
  if (dsp_major == 0) return 2;
  if (!forced_interrupt()) return 3;
  return 0;
}

void ctvm_terminate() {
  if (!voice_ready()) return;
  ctvm_stop();
  dsp_write(DspCommand::SpeakerOff);
}

// The upper limit is in the high word and the lower one in the low word; a nonzero mode picks the
// second pair on version 3 and later. 0 means the driver is not ready.
uint32_t ctvm_get_ADC_range(int mode) {
  if (!voice_ready()) return 0;
  // clang-format off
  if (dsp_major >= 3) return mode ? (uint32_t{2205} << 16 | 1103) : (uint32_t{4410} << 16 | 400);
  if (dsp_major == 2) return uint32_t{1500} << 16 | 400;
  return uint32_t{1300} << 16 | 400;
  // clang-format on
}

uint32_t ctvm_get_DAC_range(int mode) {
  if (!voice_ready()) return 0;
  // clang-format off
  if (dsp_major >= 3) return mode ? (uint32_t{2205} << 16 | 1103) : (uint32_t{4410} << 16 | 400);
  if (dsp_major == 2) return uint32_t{4410} << 16 | 400;
  return uint32_t{2300} << 16 | 400;
  // clang-format on
}

int ctvm_set_stereo(int flag) {
  if (!voice_ready() || !has_mixer()) return -1;
  mixer_bit(Card::MixerOutput, Card::MixerStereo, flag != 0);
  return 0;
}

int ctvm_DNFI_control(int flag) {
  if (!voice_ready() || !has_mixer()) return -1;
  mixer_bit(Card::MixerOutput, Card::MixerNoFilter, flag != 0);
  return 0;
}

int ctvm_ANFI_control(int flag) {
  if (!voice_ready() || !has_mixer()) return -1;
  mixer_bit(Card::MixerInput, Card::MixerInputNoFilter, flag != 0);
  return 0;
}

int ctvm_set_input_source(int source) {
  if (!voice_ready() || !has_mixer()) return -1;
  if (source != CTVM_MIC && source != CTVM_CD && source != CTVM_LINE) return -1;
  const uint8_t v = mixer_read(Card::MixerInput);
  // The source number goes in one bit up from the bottom; the filter bits around the field are
  // kept.
  mixer_write(Card::MixerInput, static_cast<uint8_t>((v & ~Card::MixerSourceMask) | (source << 1)));
  return 0;
}

int ctvm_set_input_freq(int high) {
  if (!voice_ready() || !has_mixer()) return -1;
  mixer_bit(Card::MixerInput, Card::MixerInputHighCut, high != 0);
  return 0;
}

int ctvm_speaker(int flag) {
  if (!voice_ready()) return 1;
  return dsp_write(flag ? DspCommand::SpeakerOn : DspCommand::SpeakerOff) ? 0 : 1;
}

int ctvm_stop() {
  // The DSP gets the halt only when a transfer is marked as running; the status is cleared in
  // either case.
  if (ct_voice_status != 0 && voice_ready()) dsp_write(DspCommand::HaltDma);
  ct_voice_status = 0;
  return 0;
}

// Recording and driver playback of VOC data are not part of this kit's voice driver: it
// answers that the operation failed, and nothing is touched.
int ctvm_input(uint8_t*, unsigned long, unsigned int) {
  return 1;
}
int ctvm_output(uint8_t*) {
  return 1;
}

int ctadInit() {
  return aux_ready() ? 0 : 1;
}

void ctadTerminate() {}

// Returns 1 on success and 0 on failure, the reverse of ctadInit(). Level 200 becomes nibble 12,
// written as CCh for both sides, or as 6 for the microphone.
int ctadSetVolume(int source, unsigned int level) {
  if (!aux_ready()) return 0;
  // By the driver's source number, CTAD_MASTER to CTAD_MIC.
  static constexpr uint8_t reg[6] = {Card::MixerMaster, Card::MixerVoice, Card::MixerFm,
                                     Card::MixerCd,     Card::MixerLine,  Card::MixerMic};
  // Checked before source is used as an index into the register table.
  if (source < CTAD_MASTER || source > CTAD_MIC) return 0;
  const unsigned nibble = (level > 255 ? 255 : level) >> 4;
  // The microphone has one 3-bit level; the others a nibble per side.
  const uint8_t v = source == CTAD_MIC ? static_cast<uint8_t>(nibble >> 1)
                                       : static_cast<uint8_t>(nibble << 4 | nibble);
  mixer_write(reg[source], v);
  return 1;
}

namespace {

void fm_out(uint8_t index, uint8_t value) {
  outportb(port(Card::FmStatus), index);
  outportb(port(Card::FmData), value);
}

constexpr int FM_VOICES = 9;
// Operator register offsets of the nine melodic channels.
constexpr uint8_t FM_OP[FM_VOICES] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
uint8_t fm_instruments[128][11]{};  // per program: the channel's eleven operator settings
bool fm_have_table = false;

void fm_key(uint8_t channel, uint8_t note, bool on) {
  if (channel >= FM_VOICES) return;
  // F-number of each semitone at block 0.
  static constexpr uint16_t fnum[12] = {0x157, 0x16B, 0x181, 0x198, 0x1B0, 0x1CA,
                                        0x1E5, 0x202, 0x220, 0x241, 0x263, 0x287};
  // The limits 12 and 107 keep the block within its three bits, 0 to 7. Note 69 gives semitone 9,
  // F-number 241h and block 4, so with the key on 41h and 32h are written.
  const int n = note < 12 ? 12 : (note > 107 ? 107 : note);
  const uint16_t f = fnum[n % 12];
  const int block = n / 12 - 1;
  fm_out(static_cast<uint8_t>(0xA0 + channel), static_cast<uint8_t>(f & 0xFF));
  fm_out(static_cast<uint8_t>(0xB0 + channel),
         static_cast<uint8_t>((on ? 0x20 : 0) | block << 2 | (f >> 8)));
}

}  // namespace

int sbfd_init() {
  sbfd_reset();
  return 0;
}

void sbfd_reset() {
  // Zeroing the registers also clears the key-on bits, so sounding notes end; waveform select has
  // to follow, since the loop clears it too.
  for (int r = 0x01; r <= 0xF5; ++r) fm_out(static_cast<uint8_t>(r), 0);
  fm_out(0x01, 0x20);  // waveform select on
}

void sbfd_music_off() {
  for (int c = 0; c < FM_VOICES; ++c) fm_out(static_cast<uint8_t>(0xB0 + c), 0);
}

void sbfd_note_on(uint8_t channel, uint8_t note, uint8_t velocity) {
  // Velocity 0 releases the note, as in MIDI; other values do not change the loudness.
  fm_key(channel, note, velocity != 0);
}

void sbfd_note_off(uint8_t channel, uint8_t note, uint8_t) {
  fm_key(channel, note, false);
}

void sbfd_program_change(uint8_t channel, uint8_t program) {
  // Until a table has been given, the channel keeps its present sound.
  if (channel >= FM_VOICES || !fm_have_table) return;
  const uint8_t* p = fm_instruments[program & 0x7F];
  const uint8_t op = FM_OP[channel];
  // modulator, carrier: characteristic, level, attack/decay, sustain/release, wave
  fm_out(static_cast<uint8_t>(0x20 + op), p[0]);
  // A channel's carrier sits three registers above its modulator: channel 3 has offset 08h, so
  // this pair is 28h and 2Bh.
  fm_out(static_cast<uint8_t>(0x23 + op), p[1]);
  fm_out(static_cast<uint8_t>(0x40 + op), p[2]);
  fm_out(static_cast<uint8_t>(0x43 + op), p[3]);
  fm_out(static_cast<uint8_t>(0x60 + op), p[4]);
  fm_out(static_cast<uint8_t>(0x63 + op), p[5]);
  fm_out(static_cast<uint8_t>(0x80 + op), p[6]);
  fm_out(static_cast<uint8_t>(0x83 + op), p[7]);
  fm_out(static_cast<uint8_t>(0xE0 + op), p[8]);
  fm_out(static_cast<uint8_t>(0xE3 + op), p[9]);
  fm_out(static_cast<uint8_t>(0xC0 + channel), p[10]);
}

// The settings are copied, so the caller may release the table afterwards; it must be 2,048 bytes
// long. Channels change only at their next program change.
void sbfd_instrument(uint8_t* table) {
  if (table == nullptr) return;
  // 128 instruments of 16 bytes, the first eleven of which are the operator settings.
  for (int i = 0; i < 128; ++i) std::memcpy(fm_instruments[i], table + i * 16, 11);
  fm_have_table = true;
}

void sbfd_setmode(int mode) {
  // Bit 20h of this register turns on the chip's rhythm mode. The whole register is written, so
  // the drum keys and depth bits in it are cleared as well.
  fm_out(0xBD, mode == 1 ? 0x20 : 0x00);
}
