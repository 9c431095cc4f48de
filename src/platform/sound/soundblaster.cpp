/*
 * Emulates the card's I/O ports and moves its sample bytes from the DMA controller to the audio
 * output. Bytes written to the DSP gather in command_byte() until run_command() can act, and
 * replies wait in read_queue_ for in() to hand out. An output command only records a length.
 * advance() then moves the data as the output makes room and raises the interrupt when the count
 * reaches zero. The mixer and FM registers are plain arrays beside this, with the FM timers worked
 * out from the machine clock whenever their status is read.
 */
#include "soundblaster.h"

#include <cctype>
#include <cstdlib>

namespace pc {

namespace {

// Parameter bytes that follow each DSP command this card knows.
unsigned parameter_count(uint8_t command) {
  // The largest count must fit params_, which holds two bytes. An unknown command counts as having
  // no parameters, so it runs at once, does nothing, and the next byte is taken as a new command.
  switch (static_cast<DspCommand>(command)) {
    case DspCommand::DirectOutput:
    case DspCommand::TimeConstant:
    case DspCommand::Identify:
      return 1;
    case DspCommand::DmaOutput8:
    case DspCommand::DmaInput8:
      return 2;
    default:
      return 0;
  }
}

// What each card type answers to DspCommand::Version.
struct DspVersion {
  uint8_t major, minor;
};
// Type numbers do not follow version order: T2 answers 3.0 while T3 answers 2.1.
DspVersion dsp_version(int type) {
  switch (type) {
    // clang-format off
    case SbCardSetting::Sb1:    return {1, 5};
    case SbCardSetting::SbPro:  return {3, 0};
    case SbCardSetting::Sb2:    return {2, 1};
    case SbCardSetting::SbPro2: return {3, 2};
    default:                    return {0, 0};
      // clang-format on
  }
}

}  // namespace

// Items are gathered in a local copy, so an error halfway leaves the default in `setting`. Items
// left out keep their defaults and a repeated one takes its last value: "A240 I7" gives port 240h
// and IRQ 7, with DMA 1 and type 4 unchanged.
bool parse_card_setting(const char* text, SbCardSetting& setting, std::string& error) {
  setting = SbCardSetting{};
  if (text == nullptr || *text == '\0') return true;
  std::string s(text);
  std::string lower;
  for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only the bare word matches. With a blank beside it, it reaches the item loop, where 'N' with
  // the value "one" is a bad number.
  if (lower == "none") {
    setting.present = false;
    return true;
  }
  SbCardSetting parsed;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    std::size_t j = i + 1;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    const std::string value = s.substr(i + 1, j - i - 1);
    i = j;
    // Blanks end an item, so "A 220" fails here with an empty value. Four characters at most also
    // keep strtol() far from overflow.
    if (value.empty() || value.size() > 4) {
      error = "GROVIK_CARD: bad item '" + std::string(1, key) + value + "'";
      return false;
    }
    char* end = nullptr;
    // Only the port is hexadecimal: "A220" gives 220h, while "I10" gives ten.
    const long v = std::strtol(value.c_str(), &end, key == 'A' ? 16 : 10);
    if (*end != '\0') {
      error = "GROVIK_CARD: bad number in '" + std::string(1, key) + value + "'";
      return false;
    }
    switch (key) {
      case 'A':
        if (v < 0x210 || v > 0x260 || (v & 0xF) != 0) {
          error = "GROVIK_CARD: port must be 210 to 260 in steps of 10";
          return false;
        }
        parsed.base = static_cast<uint16_t>(v);
        break;
      case 'I':
        // Lines 0, 1, 8 and 13 belong to the timer, keyboard, clock and coprocessor.
        if (v < 2 || v > 15 || v == 8 || v == 13) {
          error = "GROVIK_CARD: IRQ must be 2 to 15, not 8 or 13";
          return false;
        }
        parsed.irq = static_cast<int>(v);
        break;
      case 'D':
        if (v < 0 || v > 3) {
          error = "GROVIK_CARD: DMA channel must be 0 to 3";
          return false;
        }
        parsed.dma = static_cast<int>(v);
        break;
      case 'T':
        if (v < SbCardSetting::Sb1 || v > SbCardSetting::SbPro2) {
          error = "GROVIK_CARD: card type must be T1 to T4";
          return false;
        }
        parsed.type = static_cast<int>(v);
        break;
      // Such an item must still have passed the length and number checks above.
      default:
        break;  // other BLASTER items (mixer port, MIDI) name nothing this card has
    }
  }
  setting = parsed;
  return true;
}

SoundBlaster::SoundBlaster(Machine& machine, Dma8237& dma, AudioOut& out, SbCardSetting setting,
                           std::function<void(int)> raise_irq)
    : machine_(machine), dma_(dma), out_(out), setting_(setting), raise_irq_(std::move(raise_irq)) {
  const uint16_t base = setting_.base;
  machine_.ports.attach(base + DspReset, base + DspReset, this);
  machine_.ports.attach(base + FmStatus, base + FmData, this);
  machine_.ports.attach(base + DspRead, base + DspRead, this);
  machine_.ports.attach(base + DspWrite, base + DspWrite, this);
  machine_.ports.attach(base + DspStatus, base + DspStatus, this);
  machine_.ports.attach(AdlibPort, AdlibPort + 1, this);
  if (setting_.has_mixer()) machine_.ports.attach(base + MixerIndex, base + MixerData, this);
  machine_.add_device(this);
  mixer_reset();
  // The starting time constant of 156 gives 1,000,000 / (256 - 156) = 10,000 bytes per second.
  dac_.set_rate(byte_rate_hz());
}

// The machine was given `this` both as a device and as a port handler, so both registrations must
// end before the object does.
SoundBlaster::~SoundBlaster() {
  machine_.remove_device(this);
  machine_.ports.detach(this);
}

// Drops unread replies and any half-received command, so that the ready byte is the next one read.
// The time constant and the mixer and FM registers keep their values.
void SoundBlaster::reset_dsp() {
  read_queue_.clear();
  read_queue_.push_back(DspReady);
  have_command_ = false;
  params_got_ = params_wanted_ = 0;
  out_.set_playing(false);
  dma_left_ = 0;
  dma_halted_ = false;
  dac_.set_speaker(false);
}

void SoundBlaster::raise() {
  // Set before the callback runs, so that anything it calls already sees the interrupt as pending.
  irq_pending_ = true;
  if (raise_irq_) raise_irq_(setting_.irq);
}

uint8_t SoundBlaster::in(uint16_t port) {
  if (port == AdlibPort) return fm_status(machine_.now());
  if (port == AdlibPort + 1) return 0xFF;
  switch (port - setting_.base) {
    case MixerIndex:
      return mixer_index_;
    case MixerData:
      return mixer_[mixer_index_];
    case FmStatus:
      return fm_status(machine_.now());
    case DspRead:
      if (!read_queue_.empty()) {
        last_read_ = read_queue_.front();
        read_queue_.pop_front();
      }
      // With nothing queued, the last byte read is repeated.
      return last_read_;
    case DspWrite:
      // Busy for as long as the reset bit is held, when out() drops command bytes too; otherwise
      // 7Fh.
      return in_reset_ ? 0xFF : static_cast<uint8_t>(0xFF & ~DspBusy);
    case DspStatus:
      irq_pending_ = false;
      return read_queue_.empty() ? static_cast<uint8_t>(0xFF & ~DspDataReady) : 0xFF;
    default:
      return 0xFF;
  }
}

void SoundBlaster::out(uint16_t port, uint8_t value) {
  if (port == AdlibPort) {
    // The index is shared with the FM ports at the card's base, so a register chosen through one
    // pair can be written through the other.
    fm_index_ = value;
    return;
  }
  if (port == AdlibPort + 1) {
    fm_write(fm_index_, value, machine_.now());
    return;
  }
  switch (port - setting_.base) {
    case MixerIndex:
      mixer_index_ = value;
      break;
    case MixerData:
      mixer_write(mixer_index_, value);
      break;
    case DspReset:
      // The DSP resets on the falling edge of bit 0 and then offers its ready byte.
      if (value & DspResetOn) {
        in_reset_ = true;
      } else if (in_reset_) {
        // A zero written without a one before it resets nothing.
        in_reset_ = false;
        reset_dsp();
      }
      break;
    case FmStatus:
      fm_index_ = value;
      break;
    case FmData:
      fm_write(fm_index_, value, machine_.now());
      break;
    case DspWrite:
      if (!in_reset_) command_byte(value);
      break;
    default:
      break;
  }
}

void SoundBlaster::command_byte(uint8_t value) {
  if (!have_command_) {
    command_ = value;
    params_wanted_ = parameter_count(value);
    params_got_ = 0;
    have_command_ = true;
  } else {
    params_[params_got_++] = value;
  }
  // A command without parameters runs on its own byte. 14h waits for two more: after 14h FFh 07h
  // the counts meet and it runs. The flag is cleared first so that the next byte starts a new
  // command.
  if (params_got_ == params_wanted_) {
    have_command_ = false;
    run_command();
  }
}

void SoundBlaster::run_command() {
  switch (static_cast<DspCommand>(command_)) {
    case DspCommand::DirectOutput:  // not paced; nothing here uses it
      break;
    case DspCommand::DmaOutput8:
      out_.set_playing(true);
      // FFh 07h means 07FFh + 1 = 2048 bytes. The sum is 32 bits wide because FFFFh means 65536,
      // which would wrap to zero in 16.
      dma_left_ = (uint32_t{params_[0]} | uint32_t{params_[1]} << 8) + 1;
      dma_halted_ = false;
      dac_.set_rate(byte_rate_hz());
      break;
    case DspCommand::DirectInput:  // the line is quiet
      read_queue_.push_back(0x80);
      break;
    // Its two length bytes are still consumed, so they cannot be mistaken for commands.
    case DspCommand::DmaInput8:  // recording by DMA is not wired to any input
      break;
    case DspCommand::TimeConstant:
      time_constant_ = params_[0];
      dac_.set_rate(byte_rate_hz());
      break;
    // dma_left_ is kept, so the transfer goes on from the same byte after ContinueDma.
    case DspCommand::HaltDma:
      dma_halted_ = true;
      out_.set_playing(false);
      break;
    case DspCommand::ContinueDma:
      dma_halted_ = false;
      break;
    case DspCommand::SpeakerOn:
      dac_.set_speaker(true);
      break;
    case DspCommand::SpeakerOff:
      dac_.set_speaker(false);
      out_.set_playing(false);
      break;
    case DspCommand::SpeakerStatus:
      read_queue_.push_back(dac_.speaker() ? 0xFF : 0x00);
      break;
    case DspCommand::Identify:
      // AAh is answered with 55h; the cast drops the high bits that ~ sets after promotion to int.
      read_queue_.push_back(static_cast<uint8_t>(~params_[0]));
      break;
    case DspCommand::Version: {
      const DspVersion v = dsp_version(setting_.type);
      read_queue_.push_back(v.major);
      read_queue_.push_back(v.minor);
      break;
    }
    case DspCommand::ForceInterrupt:
      raise();
      break;
    default:
      break;
  }
}

void SoundBlaster::advance(Nanos) {
  if (dma_left_ == 0 || dma_halted_) return;
  // Room is counted in output frames, which differ from DMA bytes, so it is converted for each
  // request and reduced by what play() reports.
  std::size_t room = out_.room();
  uint8_t buf[256];
  while (dma_left_ > 0 && room > 0) {
    std::size_t want = dac_.bytes_for_frames(room);
    if (want > dma_left_) want = dma_left_;
    if (want > sizeof buf) want = sizeof buf;
    const Dma8237::Transfer t = dma_.read(static_cast<unsigned>(setting_.dma), buf, want);
    if (t.bytes == 0) return;  // the channel does not serve the request: the DSP waits
    for (std::size_t i = 0; i < t.bytes; ++i) {
      const std::size_t n = dac_.play(buf[i], out_);
      // One byte may yield more frames than remain; stopping at zero keeps the unsigned count from
      // wrapping to a huge value.
      room = n < room ? room - n : 0;
    }
    // Counts the bytes delivered, which may be fewer than were asked for.
    dma_left_ -= static_cast<uint32_t>(t.bytes);
    if (dma_left_ == 0) {
      // The transfer's last byte is in the FIFO: the end-of-block interrupt. The card still
      // counts as playing: an answer that comes after the FIFO ran empty is a gap; only the
      // speaker switched off, a halt or a reset ends the playing.
      raise();
    }
  }
}

// Runs at construction and on a write to MixerReset, but not on a DSP reset. The DAC is set to
// mono to agree with the cleared MixerOutput.
void SoundBlaster::mixer_reset() {
  mixer_.fill(0);
  // clang-format off
  mixer_[MixerVoice]  = 0x99;
  mixer_[MixerMic]    = 0x00;
  mixer_[MixerInput]  = 0x00;  // microphone, input filter in the path
  mixer_[MixerOutput] = 0x00;  // mono, output filter in the path
  mixer_[MixerMaster] = 0x99;
  mixer_[MixerFm]     = 0x99;
  mixer_[MixerCd]     = 0x00;
  mixer_[MixerLine]   = 0x00;
  // clang-format on
  dac_.set_stereo(false);
}

void SoundBlaster::mixer_write(uint8_t index, uint8_t value) {
  if (index == MixerReset) {
    mixer_reset();
    return;
  }
  // Apart from the stereo bit, values are just stored for reading back.
  mixer_[index] = value;
  if (index == MixerOutput) dac_.set_stereo((value & MixerStereo) != 0);
}

// Nothing ticks: a timer has expired once the clock reaches its due time, unless its mask bit
// hides it. Idle reads 06h; timer 1 expired reads 40h + 80h + 06h = C6h.
uint8_t SoundBlaster::fm_status(Nanos now) const {
  uint8_t s = 0;
  const uint8_t control = fm_[FmTimerControl];
  if (fm_timer1_on_ && now >= fm_timer1_due_ && !(control & FmMask1)) s |= FmExpired1;
  if (fm_timer2_on_ && now >= fm_timer2_due_ && !(control & FmMask2)) s |= FmExpired2;
  if (s) s |= FmIrq;
  return static_cast<uint8_t>(s | FmStatusLow);
}

void SoundBlaster::fm_write(uint8_t index, uint8_t value, Nanos now) {
  if (index == FmTimerControl && (value & FmIrqReset)) {
    // Resets the timer flags; the timers stay as they were.
    fm_timer1_on_ = fm_timer2_on_ = false;
    // Returning before the store keeps the mask bits of the previous control byte.
    return;
  }
  fm_[index] = value;
  if (index == FmTimerControl) {
    fm_timer1_on_ = (value & FmStart1) != 0;
    fm_timer2_on_ = (value & FmStart2) != 0;
    // The count is taken when the control register is written, so a later write to FmTimer1 alone
    // does not move the due time. FFh gives one step, 80 us; 00h gives 256 steps, 20.48 ms.
    fm_timer1_due_ = now + Nanos{256u - fm_[FmTimer1]} * 80'000;
    fm_timer2_due_ = now + Nanos{256u - fm_[FmTimer2]} * 320'000;
  }
}

}  // namespace pc
