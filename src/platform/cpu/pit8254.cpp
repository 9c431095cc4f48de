/*
 * Computes counts, output levels and ticks from the time elapsed since a channel was loaded, so no
 * counter is stepped. A control write sets a channel's mode and byte access, and the data writes
 * that follow reach load(), which restarts the period. Channel 0 raises IRQ 0 from advance(),
 * while channel 2 and the port B bits together decide the speaker tone.
 */
#include "pit8254.h"

#include "pic8259.h"

namespace pc {

Pit8254::Pit8254(Machine& machine, Pic8259& pic, SpeakerOut* speaker)
    : machine_(machine), pic_(pic), speaker_(speaker) {
  const Nanos now = machine_.now();
  // Periods are counted from construction, so time already on the clock yields no ticks.
  for (Channel& c : channels_) c.loaded_at = now;
  machine_.ports.attach(Counter0, Control, this);
  machine_.ports.attach(PortB, PortB, this);
  machine_.add_device(this);
}

Pit8254::~Pit8254() {
  machine_.remove_device(this);
  machine_.ports.detach(this);
  if (speaker_) speaker_->set_tone(0);
}

uint64_t Pit8254::counts_since_load(const Channel& c, Nanos now) const {
  if (now <= c.loaded_at) return 0;
  // Nanoseconds times the input frequency can outgrow 64 bits on a long run, so the product is
  // formed in 128.
  const auto ns = static_cast<unsigned __int128>(now - c.loaded_at);
  return static_cast<uint64_t>(ns * INPUT_HZ / 1'000'000'000u);
}

uint16_t Pit8254::current_count(const Channel& c, Nanos now) const {
  const uint64_t into = counts_since_load(c, now) % c.divisor;
  // Mode 3 counts down by two, twice a period.
  const uint64_t left = c.mode == 3 ? c.divisor - (2 * into) % c.divisor : c.divisor - into;
  // A full count of 65536 becomes 0 in 16 bits. With divisor 1000 and 600 counts elapsed, mode 3
  // gives 800 and the other modes 400.
  return static_cast<uint16_t>(left);
}

void Pit8254::load(int index, uint32_t divisor) {
  Channel& c = channels_[static_cast<std::size_t>(index)];
  // The divisor is also what the counts are divided by, so it must not stay zero.
  c.divisor = divisor == 0 ? 65536 : divisor;
  c.loaded_at = machine_.now();
  // Ticks are numbered from loaded_at, so both restart together; an old total of 500 would hold
  // back the next 500 interrupts.
  if (index == 0) ticks_raised_ = 0;
  if (index == 2) update_speaker();
}

unsigned Pit8254::speaker_hz() const {
  const Channel& c = channels_[2];
  if ((port_b_ & (PortBGate2 | PortBSpeaker)) != (PortBGate2 | PortBSpeaker)) return 0;
  if (c.mode != 3 || c.divisor < 2) return 0;
  return INPUT_HZ / c.divisor;
}

void Pit8254::update_speaker() {
  if (speaker_) speaker_->set_tone(speaker_hz());
}

uint8_t Pit8254::in(uint16_t port) {
  const Nanos now = machine_.now();
  if (port == PortB) {
    uint8_t v = port_b_ & 0x0F;
    // The refresh bit toggles every 15 microseconds; programs time short waits on it.
    if ((now / 15'085) & 1) v |= PortBRefresh;
    const Channel& c2 = channels_[2];
    // Rounding up gives an odd divisor its extra count in the high half: divisor 5 is high for
    // counts 0 to 2 and low for 3 and 4.
    const bool out2_high =
        c2.mode == 3 ? counts_since_load(c2, now) % c2.divisor < (c2.divisor + 1) / 2 : true;
    if ((port_b_ & PortBGate2) && out2_high) v |= PortBOut2;
    return v;
  }
  if (port == Control) return 0xFF;
  Channel& c = channels_[port - Counter0];
  const uint16_t value = c.latched ? c.latch : current_count(c, now);
  uint8_t byte = 0;
  switch (c.access) {
    case 1:
      byte = static_cast<uint8_t>(value);
      c.latched = false;
      break;
    case 2:
      byte = static_cast<uint8_t>(value >> 8);
      c.latched = false;
      break;
    default:
      byte = c.read_high_next ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
      // In two-byte access the latch is held until the high byte is read, so both bytes come from
      // the same count.
      if (c.read_high_next) c.latched = false;
      c.read_high_next = !c.read_high_next;
  }
  return byte;
}

void Pit8254::out(uint16_t port, uint8_t value) {
  if (port == PortB) {
    port_b_ = value;
    update_speaker();
    return;
  }
  if (port == Control) {
    const int index = value >> 6;
    if (index == 3) return;  // read-back: not used on this PC
    Channel& c = channels_[static_cast<std::size_t>(index)];
    const uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // latch the count for reading
      // A second latch command before the first value is read keeps the earlier count.
      if (!c.latched) {
        c.latch = current_count(c, machine_.now());
        c.latched = true;
      }
      return;
    }
    c.access = access;
    c.mode = (value >> 1) & 7;
    if (c.mode > 5) c.mode -= 4;  // 6 and 7 are aliases of 2 and 3
    // Both byte sequences start again at the low byte, even if a pair was left half done.
    c.high_next = false;
    c.read_high_next = false;
    c.latched = false;
    if (index == 2) update_speaker();
    return;
  }
  const int index = port - Counter0;
  Channel& c = channels_[static_cast<std::size_t>(index)];
  switch (c.access) {
    case 1:
      load(index, value);
      break;
    case 2:
      load(index, uint32_t{value} << 8);
      break;
    default:
      if (!c.high_next) {
        c.low_written = value;
        c.high_next = true;
      } else {
        c.high_next = false;
        // The old period runs on until the high byte arrives: A9h then 04h loads 04A9h, or 1193.
        load(index, c.low_written | (uint32_t{value} << 8));
      }
  }
}

void Pit8254::advance(Nanos now) {
  const Channel& c = channels_[0];
  const uint64_t ticks = counts_since_load(c, now) / c.divisor;
  if (ticks > ticks_raised_) {
    // Periods that passed while the line was still requested are lost, as on the PC.
    ticks_raised_ = ticks;
    // One request stands for however many periods have passed: going from 4 to 7 raises the line
    // once.
    pic_.raise(0);
  }
}

Nanos Pit8254::next_due(Nanos now) const {
  const Channel& c = channels_[0];
  const uint64_t ticks = counts_since_load(c, now) / c.divisor;
  if (ticks > ticks_raised_) return now;
  // The first nanosecond at which counts_since_load reaches the next period.
  const auto counts = static_cast<unsigned __int128>(ticks + 1) * c.divisor;
  // Rounds up because counts_since_load rounds down; a nanosecond earlier, advance() would find
  // the period unfinished and raise nothing.
  const unsigned __int128 ns = (counts * 1'000'000'000u + INPUT_HZ - 1) / INPUT_HZ;
  return c.loaded_at + static_cast<Nanos>(ns);
}

}  // namespace pc
