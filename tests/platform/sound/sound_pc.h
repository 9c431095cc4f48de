// A small PC for the sound tests: interrupt controllers, DMA controller, the card and an audio
// output that the PC's clock drains, with a spy on chosen ports.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "dma8237.h"
#include "machine.h"
#include "pic8259.h"
#include "sb_dac.h"
#include "soundblaster.h"

namespace soundtest {

// Takes frames as the speakers would at 10 kHz of the PC's clock, with a lead.
class ClockedOut : public pc::AudioOut {
 public:
  explicit ClockedOut(pc::Machine& m, std::size_t lead = 400) : machine_(m), lead_(lead) {}
  std::size_t room() override {
    // The speakers take a frame every 100 us while there is one; an empty queue stays empty.
    const uint64_t now_frames = machine_.now() / 100'000;
    const uint64_t elapsed = now_frames - clock_frames_;
    clock_frames_ = now_frames;
    queued_ = queued_ > elapsed ? queued_ - elapsed : 0;
    return queued_ < lead_ ? static_cast<std::size_t>(lead_ - queued_) : 0;
  }
  void push(pc::AudioFrame f) override {
    frames.push_back(f);
    ++queued_;
  }
  void set_playing(bool p) override { playing = p; }

  std::vector<pc::AudioFrame> frames;
  bool playing = false;

 private:
  pc::Machine& machine_;
  uint64_t lead_;
  uint64_t queued_ = 0;
  uint64_t clock_frames_ = 0;
};

struct Access {
  bool write;
  uint16_t port;
  uint8_t value;
  bool operator==(const Access&) const = default;
};

// Sits in front of the devices on the ports it is given and logs every access.
class PortSpy : public pc::PortHandler {
 public:
  void watch(pc::PortBus& bus, uint16_t port, pc::PortHandler* target) {
    targets_[port] = target;
    bus.attach(port, port, this);
  }
  uint8_t in(uint16_t port) override {
    pc::PortHandler* t = targets_[port];
    const uint8_t v = t ? t->in(port) : 0xFF;
    log.push_back({false, port, v});
    return v;
  }
  void out(uint16_t port, uint8_t value) override {
    log.push_back({true, port, value});
    if (pc::PortHandler* t = targets_[port]) t->out(port, value);
  }
  std::vector<uint8_t> writes_to(uint16_t port) const {
    std::vector<uint8_t> v;
    for (const Access& a : log)
      if (a.write && a.port == port) v.push_back(a.value);
    return v;
  }
  std::vector<Access> log;

 private:
  std::map<uint16_t, pc::PortHandler*> targets_;
};

struct SoundPc {
  explicit SoundPc(pc::SbCardSetting setting = {}, std::size_t lead = 400) : out(machine, lead) {
    machine.pic = &pic;
    pic.attach(machine.ports);
    dma.attach(machine.ports);
    if (setting.present)
      card = std::make_unique<pc::SoundBlaster>(machine, dma, out, setting,
                                                [this](int irq) { pic.raise(irq); });
  }
  // Watches the DMA, interrupt controller and card ports.
  void spy_all() {
    for (uint16_t p = 0; p <= 0x0F; ++p) spy.watch(machine.ports, p, &dma);
    for (uint16_t p : {0x81, 0x82, 0x83, 0x87}) spy.watch(machine.ports, p, &dma);
    for (uint16_t p : {0x20, 0x21, 0xA0, 0xA1}) spy.watch(machine.ports, p, &pic);
    if (card) {
      const uint16_t b = card->setting().base;
      for (uint16_t o : {0x4, 0x5, 0x6, 0xA, 0xC, 0xE}) {
        if (o <= 5 && !card->setting().has_mixer()) continue;
        spy.watch(machine.ports, static_cast<uint16_t>(b + o), card.get());
      }
    }
  }
  void run_ms(unsigned ms) { machine.idle(pc::Nanos{ms} * pc::NS_PER_MS); }

  pc::Machine machine;
  pc::Pic8259 pic;
  pc::Dma8237 dma;
  ClockedOut out;
  std::unique_ptr<pc::SoundBlaster> card;
  PortSpy spy;
};

}  // namespace soundtest
