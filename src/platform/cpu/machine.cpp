#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {
Machine* current_machine = nullptr;
}

void PortBus::attach(uint16_t first, uint16_t last, PortHandler* handler) {
  for (uint32_t p = first; p <= last; ++p) handlers_[p] = handler;
}

void PortBus::detach(PortHandler* handler) {
  std::replace(handlers_.begin(), handlers_.end(), handler, static_cast<PortHandler*>(nullptr));
}

uint8_t PortBus::in(uint16_t port) {
  if (PortHandler* h = handlers_[port]) return h->in(port);
  if (!reported_[port]) {
    reported_[port] = true;
    std::fprintf(stderr, "PC: read from open port %03Xh\n", port);
  }
  return 0xFF;
}

void PortBus::out(uint16_t port, uint8_t value) {
  if (PortHandler* h = handlers_[port]) return h->out(port, value);
  if (!reported_[port]) {
    reported_[port] = true;
    std::fprintf(stderr, "PC: write to open port %03Xh\n", port);
  }
}

// The newest machine is current; destroying it makes the one before current again.
Machine::Machine() : previous_(current_machine) {
  current_machine = this;
}

Machine::~Machine() {
  if (current_machine == this) current_machine = previous_;
}

Machine* Machine::current() {
  return current_machine;
}

void Machine::add_device(Device* device) {
  devices_.push_back(device);
}

void Machine::remove_device(Device* device) {
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

Nanos Machine::now() const {
  return host ? host->now() : manual_now_;
}

void Machine::poll_answered() {
  if (++answered_polls_ >= ANSWERED_POLLS_PER_MS) idle(NS_PER_MS);
}

void Machine::idle(Nanos ns) {
  answered_polls_ = 0;
  // In steps of at most a millisecond, so the devices and their interrupts keep pace.
  do {
    const Nanos step = std::min(ns, NS_PER_MS);
    if (host)
      host->idle(step);
    else
      manual_now_ += step;
    interrupt_point();
    ns -= step;
  } while (ns > 0);
}

void Machine::wait() {
  answered_polls_ = 0;
  if (host)
    host->wait(*this);
  else
    manual_now_ += NS_PER_MS;
  interrupt_point();
}

Nanos Machine::next_due() const {
  const Nanos t = now();
  Nanos due = NEVER;
  for (const Device* d : devices_) due = std::min(due, d->next_due(t));
  return due;
}

void Machine::interrupt_point() {
  // The host is not pumped again from inside a handler that runs during its own pump.
  if (host && pump_depth_ == 0) {
    ++pump_depth_;
    host->pump(*this);
    --pump_depth_;
  }
  const Nanos t = now();
  // Every port access passes here, so no copy of the list: walking by index stays safe when a
  // device adds or removes one while advancing.
  for (std::size_t i = 0; i < devices_.size(); ++i) devices_[i]->advance(t);
  deliver();
}

void Machine::deliver() {
  while (interrupt_flag && pic) {
    const int vector = pic->acknowledge();
    if (vector < 0) return;
    // As the CPU does: the flag is cleared for the handler, and the return restores it.
    interrupt_flag = false;
    ++served_;
    if (isr_t isr = vectors[static_cast<std::size_t>(vector)]) isr();
    interrupt_flag = true;
  }
}

}  // namespace pc

namespace {

pc::Machine& machine() {
  pc::Machine* m = pc::Machine::current();
  if (!m) {
    std::fprintf(stderr, "PC: the program ran without a PC under it\n");
    std::abort();
  }
  return *m;
}

}  // namespace

void disable() {
  machine().interrupt_flag = false;
}

void enable() {
  pc::Machine& m = machine();
  m.interrupt_flag = true;
  m.interrupt_point();
}

unsigned pc_flags() {
  return machine().interrupt_flag ? PC_IF : 0;
}

void pc_restore_flags(unsigned flags) {
  if (flags & PC_IF)
    enable();
  else
    disable();
}

isr_t getvect(int vector) {
  return machine().vectors[static_cast<std::size_t>(vector & 0xFF)];
}

void setvect(int vector, isr_t isr) {
  machine().vectors[static_cast<std::size_t>(vector & 0xFF)] = isr;
}

uint8_t inportb(uint16_t port) {
  pc::Machine& m = machine();
  m.interrupt_point();
  return m.ports.in(port);
}

void outportb(uint16_t port, uint8_t value) {
  pc::Machine& m = machine();
  m.ports.out(port, value);
  m.interrupt_point();
}

int int86(int intno, REGS* in, REGS* out) {
  pc::Machine& m = machine();
  REGS r = *in;
  if (auto& service = m.services[static_cast<std::size_t>(intno & 0xFF)]) service(r);
  *out = r;
  m.interrupt_point();
  return out->x.ax;
}

int int86x(int intno, REGS* in, REGS* out, SREGS* segregs) {
  pc::Machine& m = machine();
  m.segs = *segregs;
  REGS r = *in;
  if (auto& service = m.services[static_cast<std::size_t>(intno & 0xFF)]) service(r);
  *out = r;
  *segregs = m.segs;
  m.interrupt_point();
  return out->x.ax;
}

void delay(unsigned ms) {
  machine().idle(pc::Nanos{ms} * pc::NS_PER_MS);
}

void pc_idle() {
  machine().wait();
}
