/*
 * Plugs a console into a machine as video source, input sink and interrupt 33h service, and builds
 * the picture in two steps: colour numbers with the pointer drawn on a copy of the page, then RGB.
 */
#include "graphics_console.h"

namespace pc {

Console::~Console() {
  uninstall();
}

void Console::install(Machine& machine) {
  uninstall();
  machine_ = &machine;
  machine.video = this;
  machine.input = this;
  machine.services[0x33] = [this](REGS& r) { mouse.serve(r, *machine_); };
}

void Console::uninstall() {
  if (!machine_) return;
  // Another object may have taken a slot since install, so a pointer is cleared only while it
  // still refers to this console.
  if (machine_->video == this) machine_->video = nullptr;
  if (machine_->input == this) machine_->input = nullptr;
  machine_->services[0x33] = nullptr;
  machine_ = nullptr;
}

Console* Console::of(Machine* machine) {
  return machine ? dynamic_cast<Console*>(machine->video) : nullptr;
}

uint64_t Console::generation() const {
  return ega.generation() + mouse.generation();
}

void Console::compose_colours(uint8_t* colours) const {
  const uint8_t* page = ega.page_data(ega.visual_page());
  std::copy(page, page + EgaAdapter::WIDTH * EgaAdapter::HEIGHT, colours);
  mouse.draw_pointer(colours);
}

void Console::compose(uint32_t* rgb) const {
  colours_.resize(static_cast<std::size_t>(EgaAdapter::WIDTH) * EgaAdapter::HEIGHT);
  compose_colours(colours_.data());
  uint32_t lut[16];
  for (int i = 0; i < 16; ++i) lut[i] = ega.rgb(static_cast<uint8_t>(i));
  // lut has 16 entries, so colour numbers, the pointer's included, must stay below 16.
  for (std::size_t i = 0; i < colours_.size(); ++i) rgb[i] = lut[colours_[i]];
}

}  // namespace pc
