/*
 * Builds the PC from the interrupt controller outwards, with the host attached last, and takes it
 * down in the reverse order.
 */
#include "standard_pc.h"

#include "bios.h"
#include "soundblaster.h"

namespace pc {

Pc::Pc(Host* host, PcOptions options) {
  machine.host = host;
  machine.pic = &pic;
  machine.audio = &fifo;
  pic.attach(machine.ports);
  dma.attach(machine.ports);
  install_bios_handlers(machine);
  pit = std::make_unique<Pit8254>(machine, pic, &fifo);
  cmos = std::make_unique<CmosClock>(machine, options.wall_clock);
  DosOptions d;
  d.host_environment = options.environment ? *options.environment : host_environment();
  d.data_dir = options.data_dir;
  d.start_dir = options.start_dir;
  d.wall_clock = options.wall_clock;
  dos = std::make_unique<Dos>(machine, std::move(d));
  if (options.install_card) install_card(*this);
  if (host) host->attach(machine);
}

Pc::~Pc() {
  if (machine.host) machine.host->detach(machine);
  // The card holds references to the machine, the DMA controller and the FIFO, so it goes while
  // those still exist and are attached.
  card.reset();
  dos.reset();
  cmos.reset();
  pit.reset();
  dma.detach(machine.ports);
  pic.detach(machine.ports);
  machine.pic = nullptr;
  machine.audio = nullptr;
}

}  // namespace pc
