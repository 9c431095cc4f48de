#include <cstdio>
#include <cstdlib>

#include "soundblaster.h"
#include "standard_pc.h"

namespace pc {

// GROVIK_CARD names the card; a value this PC cannot install is reported and the default
// Sound Blaster Pro goes in, as parse_card_setting leaves it.
void install_card(Pc& pc) {
  SbCardSetting setting;
  if (!parse_card_setting(std::getenv("GROVIK_CARD"), setting, pc.card_error))
    std::fprintf(stderr, "%s\n", pc.card_error.c_str());
  if (!setting.present) return;
  pc.card = std::make_unique<SoundBlaster>(pc.machine, pc.dma, pc.fifo, setting,
                                           [&pic = pc.pic](int irq) { pic.raise(irq); });
}

}  // namespace pc
