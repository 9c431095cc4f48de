// A whole standard PC in one object: the machine with its 8259 pair, 8254 timer and speaker,
// CMOS clock and BIOS handlers, DMA controller, audio FIFO, DOS, and the installed sound card.
// Tools and tests build one of these and run the program on it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_fifo.h"
#include "cmos_clock.h"
#include "dma8237.h"
#include "dos_services.h"
#include "machine.h"
#include "pic8259.h"
#include "pit8254.h"
#include "wall_clock.h"

namespace pc {

class SoundBlaster;

// Where the program's data is: beside the running program (data_dir.h).
std::string default_data_dir();

struct PcOptions {
  // The clock the CMOS and DOS read; the host's local time unless a test gives its own.
  WallClock wall_clock = host_local_time;
  // Install the card the host setting names (GROVIK_CARD).
  bool install_card = true;
  // DOS: the environment (the host's unless given), the data directory SOUND defaults to, and
  // the directory the program starts in (the host's current one when empty).
  std::optional<std::vector<std::string>> environment;
  std::string data_dir = default_data_dir();
  std::string start_dir;
};

class Pc {
 public:
  explicit Pc(Host* host = nullptr, PcOptions options = {});
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Machine machine;  // first: every device below is built on it
  Pic8259 pic;
  AudioFifo fifo;
  Dma8237 dma;
  std::unique_ptr<Pit8254> pit;
  std::unique_ptr<CmosClock> cmos;
  std::unique_ptr<Dos> dos;
  std::unique_ptr<SoundBlaster> card;  // none when the setting says so
  std::string card_error;              // why the setting was not taken, if it was not
};

// Installs the sound card of the host's setting on `pc`; the card's own file defines it.
void install_card(Pc& pc);

}  // namespace pc
